/*
 * Turns each variadic logging call into one threshold check followed by EmitMessageV.
 */
#include "base/logger_base.h"

namespace firebase {

void LoggerBase::LogMessageIfEnabled(LogLevel level, const char* format,
                                     va_list args) const {
  // Levels at or above the threshold pass. With the threshold at kLogLevelWarning, LogInfo (2) is
  // dropped and LogError (4) is emitted.
  if (level >= GetLogLevel()) {
    EmitMessageV(level, format, args);
  }
}

// Each expansion defines one fixed-level method, with va_start and va_end around the single pass
// over args.
#define FIREBASE_DEFINE_LOGGER_FUNCTION(name, level)     \
  void LoggerBase::name(const char* format, ...) const { \
    va_list args;                                        \
    va_start(args, format);                              \
    LogMessageIfEnabled(level, format, args);            \
    va_end(args);                                        \
  }

FIREBASE_DEFINE_LOGGER_FUNCTION(LogDebug, kLogLevelDebug)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogInfo, kLogLevelInfo)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogWarning, kLogLevelWarning)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogError, kLogLevelError)
FIREBASE_DEFINE_LOGGER_FUNCTION(LogAssert, kLogLevelAssert)

#undef FIREBASE_DEFINE_LOGGER_FUNCTION

void LoggerBase::LogMessage(LogLevel level, const char* format, ...) const {
  // This is the only one of these wrappers that takes its level at run time, so it alone can log
  // at kLogLevelVerbose.
  va_list args;
  va_start(args, format);
  LogMessageIfEnabled(level, format, args);
  va_end(args);
}

}  // namespace firebase
