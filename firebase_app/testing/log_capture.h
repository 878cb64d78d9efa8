// Test support: collects log messages, as "PREFIX: text" lines, instead of
// writing them out; restores the platform sink when destroyed. Messages may
// come from worker threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "firebase_app/log.h"

namespace firebase::testing {

class LogCapture {
 public:
  // `threshold` is set for the capture's lifetime and restored after.
  explicit LogCapture(LogLevel threshold = kLogLevelInfo);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // Lines holding `needle`.
  int Count(const std::string& needle) const;

 private:
  static void Sink(LogLevel level, const char* text, void* user_data);

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogLevel previous_threshold_;
};

}  // namespace firebase::testing
