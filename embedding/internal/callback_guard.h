// The one way the object layer keeps exceptions out of the engine library:
// every C callback runs its work through GuardCallback.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "base/whole_line.h"

namespace flutter::internal {

// Writes "<what> failed: <text>" (or "<what> failed." when there is no
// text) to standard error as one line. Never throws.
inline void ReportCallbackFailure(const char* what, const char* text) noexcept {
  try {
    std::string line = std::string(what) + " failed";
    line += text != nullptr ? std::string(": ") + text : std::string(".");
    vellmaris::WriteWholeLine(stderr, line);
  } catch (...) {
    // Nothing left to report with.
  }
}

// Runs `work`; whatever it throws is reported as above and goes no further.
template <typename Work>
void GuardCallback(const char* what, Work&& work) noexcept {
  try {
    work();
  } catch (const std::exception& error) {
    ReportCallbackFailure(what, error.what());
  } catch (...) {
    ReportCallbackFailure(what, nullptr);
  }
}

}  // namespace flutter::internal
