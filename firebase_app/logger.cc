/*
 * Two loggers over the process-wide log functions. The system logger reads and sets the global
 * threshold and hands output to LogMessageV. A chained logger passes a message on only when its
 * level is at least the parent's level.
 */
#include "firebase_app/logger.h"

namespace firebase {

SystemLogger system_logger;

void SystemLogger::SetLogLevel(LogLevel level) { firebase::SetLogLevel(level); }

LogLevel SystemLogger::GetLogLevel() const { return firebase::GetLogLevel(); }

void SystemLogger::EmitMessageV(LogLevel level, const char* format,
                                va_list args) const {
  LogMessageV(level, format, args);
}

void Logger::EmitMessageV(LogLevel level, const char* format,
                          va_list args) const {
  if (level >= parent_->GetLogLevel()) {
    parent_->EmitMessageV(level, format, args);
  }
}

}  // namespace firebase
