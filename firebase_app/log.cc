#include "firebase_app/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/debug_output.h"
#include "base/mutex.h"
#include "base/no_destructor.h"
#include "base/whole_line.h"
#include "firebase_app/breadcrumbs.h"

namespace firebase {
namespace {

std::atomic<int32_t> threshold{kLogLevelInfo};

// All of it guarded by the log mutex; logging allocates nothing.
struct LogState {
  Mutex mutex{Mutex::kModeRecursive};
  char message[kMaxLogMessageLength + 2] = {};
  LogSink sink = PlatformLogSink;
  void* sink_user_data = nullptr;
};

LogState& State() {
  static vellmaris::NoDestructor<LogState> state;
  return *state;
}

// Prefix and text on one output line, without its line feed.
constexpr int kMaxLogLineLength = 1023;

struct SinkState {
  Mutex mutex{Mutex::kModeRecursive};
  char debugger_line[kMaxLogLineLength + 1] = {};
};

SinkState& Sink() {
  static vellmaris::NoDestructor<SinkState> state;
  return *state;
}

// Both mutexes exist before main, so that no first message races their
// creation.
// NOLINTNEXTLINE(cert-err58-cpp): failing before main is fatal anyway
[[maybe_unused]] const bool kCreatedAtStartUp = (State(), Sink(), true);

}  // namespace

void SetLogLevel(LogLevel level) { threshold.store(level); }

LogLevel GetLogLevel() { return static_cast<LogLevel>(threshold.load()); }

const char* LogLevelPrefix(LogLevel level) {
  switch (level) {
    case kLogLevelVerbose:
      return "VERBOSE: ";
    case kLogLevelDebug:
      return "DEBUG: ";
    case kLogLevelInfo:
      return "INFO: ";
    case kLogLevelWarning:
      return "WARNING: ";
    case kLogLevelError:
      return "ERROR: ";
    case kLogLevelAssert:
      return "ASSERT: ";
  }
  return "";
}

void LogMessageV(LogLevel level, const char* format, va_list args) {
  // A message below the threshold costs no lock; the threshold is checked
  // again under the lock, since it may change meanwhile.
  if (level < GetLogLevel()) {
    return;
  }
  LogState& state = State();
  MutexLock lock(state.mutex);
  if (level < GetLogLevel()) {
    return;
  }
  // Truncates instead of failing; always terminated.
  std::vsnprintf(state.message, kMaxLogMessageLength + 1, format, args);
  state.sink(level, state.message, state.sink_user_data);
}

void LogMessage(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

#define FIREBASE_DEFINE_LOG_FUNCTION(name, level) \
  void name(const char* format, ...) {            \
    va_list args;                                 \
    va_start(args, format);                       \
    LogMessageV(level, format, args);             \
    va_end(args);                                 \
  }

FIREBASE_DEFINE_LOG_FUNCTION(LogDebug, kLogLevelDebug)
FIREBASE_DEFINE_LOG_FUNCTION(LogInfo, kLogLevelInfo)
FIREBASE_DEFINE_LOG_FUNCTION(LogWarning, kLogLevelWarning)
FIREBASE_DEFINE_LOG_FUNCTION(LogError, kLogLevelError)
FIREBASE_DEFINE_LOG_FUNCTION(LogAssert, kLogLevelAssert)

#undef FIREBASE_DEFINE_LOG_FUNCTION

int FormatDebuggerLine(LogLevel level, const char* text, char* buffer,
                       int capacity) {
  const int written = std::snprintf(buffer, static_cast<size_t>(capacity),
                                    "%s%s", LogLevelPrefix(level), text);
  return written < capacity ? written : capacity - 1;
}

void PlatformLogSink(LogLevel level, const char* text, void* user_data) {
  // One write call for the whole line, so that other threads' output (the
  // transcript, other log lines) never lands inside it. A formatted message
  // always fits; longer text given to the sink directly is cut.
  char line[kMaxLogLineLength + 1];
  const int length =
      FormatDebuggerLine(level, text, line, static_cast<int>(sizeof(line)));
  // Flushed so that log lines keep their place among other output, and an
  // assertion's line is not lost with the process.
  vellmaris::WriteWholeLine(
      stdout, std::string_view(line, static_cast<size_t>(length)));
  {
    SinkState& sink = Sink();
    MutexLock lock(sink.mutex);
    const int debugger_length =
        FormatDebuggerLine(level, text, sink.debugger_line,
                           static_cast<int>(sizeof(sink.debugger_line)));
    // Kept for a crash report, before the output call that might crash.
    RecordBreadcrumb(sink.debugger_line, debugger_length);
    WriteDebuggerOutput(sink.debugger_line);
  }
  if (level == kLogLevelAssert) {
    std::abort();
  }
}

void SetLogSink(LogSink sink, void* user_data) {
  LogState& state = State();
  MutexLock lock(state.mutex);
  state.sink = sink != nullptr ? sink : PlatformLogSink;
  state.sink_user_data = sink != nullptr ? user_data : nullptr;
}

}  // namespace firebase
