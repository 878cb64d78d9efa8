/*
 * Formats each message in full, prefixes its level name and appends it under a mutex; Lines, Count
 * and Clear read or empty that same list, so worker threads may log while a test inspects it.
 */
#include "base/testing/capturing_logger.h"

#include <cstdio>

namespace vellmaris::testing {

void CapturingLogger::SetLogLevel(firebase::LogLevel level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

firebase::LogLevel CapturingLogger::GetLogLevel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

void CapturingLogger::EmitMessageV(firebase::LogLevel level, const char* format,
                                   va_list args) const {
  static const char* const kLevelNames[] = {"VERBOSE", "DEBUG", "INFO",
                                            "WARNING", "ERROR", "ASSERT"};
  va_list measuring;
  // Measuring consumes a va_list, so the measuring runs on a copy and args stays intact for the
  // real formatting.
  va_copy(measuring, args);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) {
    // The size passed counts the terminating null, which std::string keeps room for past size().
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  // Levels outside Verbose through Assert are written as LEVEL?.
  const bool known =
      level >= firebase::kLogLevelVerbose && level <= firebase::kLogLevelAssert;
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::string(known ? kLevelNames[level] : "LEVEL?") + ": " +
                   text);
}

std::vector<std::string> CapturingLogger::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int CapturingLogger::Count(const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const std::string& line : lines_) {
    // A line is counted once however often it holds the needle.
    if (line.find(needle) != std::string::npos) {
      ++count;
    }
  }
  return count;
}

void CapturingLogger::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace vellmaris::testing
