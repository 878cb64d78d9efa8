// Logger objects, so that a component can be handed "a logger" (the
// interface, LoggerBase, is in base/): the system logger over the
// process-wide threshold, and chained loggers with a level of their own that
// pass messages on to a parent.
#pragma once

#include <atomic>
#include <cstdarg>

#include "base/logger_base.h"
#include "firebase_app/log.h"

namespace firebase {

// Its level is the process-wide threshold.
class SystemLogger final : public LoggerBase {
 public:
  void SetLogLevel(LogLevel level) override;
  LogLevel GetLogLevel() const override;
  FIREBASE_PRINTF_FORMAT(3, 0)
  void EmitMessageV(LogLevel level, const char* format,
                    va_list args) const override;
};

// Passes messages at or above its parent's level on to the parent.
class Logger final : public LoggerBase {
 public:
  // The parent is not owned and must outlive this logger.
  explicit Logger(const LoggerBase* parent, LogLevel level = kLogLevelVerbose)
      : parent_(parent), level_(level) {}

  void SetLogLevel(LogLevel level) override { level_.store(level); }
  LogLevel GetLogLevel() const override { return level_.load(); }
  FIREBASE_PRINTF_FORMAT(3, 0)
  void EmitMessageV(LogLevel level, const char* format,
                    va_list args) const override;

 private:
  const LoggerBase* parent_;
  // Read from worker threads (the heartbeat's) while tests may set it.
  std::atomic<LogLevel> level_;
};

// The one system logger of the process.
extern SystemLogger system_logger;

}  // namespace firebase
