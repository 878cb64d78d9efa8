// The logger interface that any folder can be handed: six levels, a
// threshold of the logger's own, printf-style messages. The process-wide
// threshold, the sink and the loggers that use them live in the app core
// (firebase_app/log.h, firebase_app/logger.h); code below it, such as the
// heartbeat, logs through a LoggerBase it is given.
#pragma once

#include <cstdarg>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define FIREBASE_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define FIREBASE_PRINTF_FORMAT(format_index, first_argument)
#endif

namespace firebase {

enum LogLevel : int32_t {
  kLogLevelVerbose = 0,
  kLogLevelDebug = 1,
  kLogLevelInfo = 2,
  kLogLevelWarning = 3,
  kLogLevelError = 4,
  kLogLevelAssert = 5,
};

class LoggerBase {
 public:
  virtual ~LoggerBase() = default;
  virtual void SetLogLevel(LogLevel level) = 0;
  virtual LogLevel GetLogLevel() const = 0;
  FIREBASE_PRINTF_FORMAT(3, 0)
  virtual void EmitMessageV(LogLevel level, const char* format,
                            va_list args) const = 0;

  // Each emits when its level is at least this logger's own level.
  void LogDebug(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogInfo(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogWarning(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogError(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogAssert(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogMessage(LogLevel level, const char* format, ...) const
      FIREBASE_PRINTF_FORMAT(3, 4);

 private:
  void LogMessageIfEnabled(LogLevel level, const char* format,
                           va_list args) const FIREBASE_PRINTF_FORMAT(3, 0);
};

}  // namespace firebase
