// printf-style logging with six levels and one process-wide threshold. Every
// message that passes goes to the log sink: by default standard output (with
// a line feed) and the debugger output (without); an Assert message then
// ends the process.
#pragma once

#include <cstdarg>

#include "base/logger_base.h"

namespace firebase {

// A formatted message keeps at most this many characters.
inline constexpr int kMaxLogMessageLength = 510;

// Messages below the threshold (Info at start) are dropped.
void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();

void LogDebug(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogInfo(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogWarning(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogError(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogAssert(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogMessage(LogLevel level, const char* format, ...)
    FIREBASE_PRINTF_FORMAT(2, 3);
void LogMessageV(LogLevel level, const char* format, va_list args)
    FIREBASE_PRINTF_FORMAT(2, 0);

// Receives every message that passes the threshold, already formatted.
using LogSink = void (*)(LogLevel level, const char* text, void* user_data);

// The default sink: prefix, text and a line feed on standard output; prefix
// and text on the debugger output (none on POSIX); abort after Assert.
void PlatformLogSink(LogLevel level, const char* text, void* user_data);

// Replaces the sink; a null sink restores PlatformLogSink. For tests.
void SetLogSink(LogSink sink, void* user_data);

// "VERBOSE: " ... "ASSERT: ".
const char* LogLevelPrefix(LogLevel level);

// The debugger output's text: prefix and message, cut to fit `capacity`
// bytes with the terminator. Returns the length written.
int FormatDebuggerLine(LogLevel level, const char* text, char* buffer,
                       int capacity);

}  // namespace firebase
