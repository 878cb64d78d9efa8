// Test support: natively, points XDG_DATA_HOME at a fresh folder for the
// object's lifetime, so heartbeat files and app-data folders stay apart from
// the user's; under Wine the folder is the test prefix's own and this does
// nothing (tests there use names of their own).
#pragma once

#include <memory>
#include <string>

#include "base/testing/test_environment.h"

namespace firebase::testing {

class IsolatedDataHome {
 public:
  explicit IsolatedDataHome(const std::string& name = "vellmaris-data") {
#ifndef _WIN32
    folder_ = std::make_unique<vellmaris::testing::ScopedTempDir>(name);
    variable_ = std::make_unique<vellmaris::testing::ScopedEnvironmentVariable>(
        "XDG_DATA_HOME", vellmaris::testing::PathToUtf8(folder_->path()));
#endif
  }

 private:
  std::unique_ptr<vellmaris::testing::ScopedTempDir> folder_;
  std::unique_ptr<vellmaris::testing::ScopedEnvironmentVariable> variable_;
};

}  // namespace firebase::testing
