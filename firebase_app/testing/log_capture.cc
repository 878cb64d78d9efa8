/*
 * Redirects logging into memory for a test. Construction saves the current threshold, sets the
 * requested one and installs Sink with this object as user data. Destruction clears the sink
 * before restoring the threshold. Sink appends prefixed lines under the mutex, which Lines and
 * Count also take.
 */
#include "firebase_app/testing/log_capture.h"

namespace firebase::testing {

LogCapture::LogCapture(LogLevel threshold)
    : previous_threshold_(GetLogLevel()) {
  SetLogLevel(threshold);
  SetLogSink(&LogCapture::Sink, this);
}

LogCapture::~LogCapture() {
  SetLogSink(nullptr, nullptr);
  SetLogLevel(previous_threshold_);
}

void LogCapture::Sink(LogLevel level, const char* text, void* user_data) {
  auto* self = static_cast<LogCapture*>(user_data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(std::string(LogLevelPrefix(level)) + text);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int LogCapture::Count(const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const std::string& line : lines_) {
    if (line.find(needle) != std::string::npos) {
      ++count;
    }
  }
  return count;
}

}  // namespace firebase::testing
