// Test support: a logger that keeps every message it is given, as
// "LEVEL: text" lines ("ERROR: Unable to ..."), for code that is handed a
// logger. Messages may come from worker threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/logger_base.h"

namespace vellmaris::testing {

class CapturingLogger final : public firebase::LoggerBase {
 public:
  void SetLogLevel(firebase::LogLevel level) override;
  firebase::LogLevel GetLogLevel() const override;
  FIREBASE_PRINTF_FORMAT(3, 0)
  void EmitMessageV(firebase::LogLevel level, const char* format,
                    va_list args) const override;

  std::vector<std::string> Lines() const;
  // Lines holding `needle`.
  int Count(const std::string& needle) const;
  // Forgets the lines so far.
  void Clear();

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;
  firebase::LogLevel level_ = firebase::kLogLevelVerbose;
};

}  // namespace vellmaris::testing
