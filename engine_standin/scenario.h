// Scenario files: what the stand-in's "application" sends over the platform
// channels, one directive per line.
//
//   send <channel> <hex>   the bytes; "-" sends a null message, "" an empty one
//   send <channel> = <value>   the message in the value notation (see
//                              notation.md), to the end of the line
//   sleep <milliseconds>
//   close
//   crash <kind>   the application side crashes the process; <kind> is one of
//                  access-violation, illegal-instruction, divide-by-zero,
//                  stack-overflow (4 KiB frames), stack-overflow <frame
//                  bytes>, abort, terminate (a C++ exception nothing
//                  catches), invalid-parameter (the C runtime's
//                  invalid-parameter report), pure-virtual, heap-locked (an
//                  access violation while the crashing thread holds the
//                  process heap's lock; natively a plain access violation)
//   crash thread <kind>   that kind on a new secondary thread; the scenario
//                         goes on at once, so a sleep after it leaves the
//                         thread time to crash
//
// Blank lines and lines starting with '#' are ignored. A malformed directive
// is reported on standard error with its line number and skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace flutter_standin {

enum class CrashKind {
  kAccessViolation,
  kIllegalInstruction,
  kDivideByZero,
  kStackOverflow,
  kAbort,
  kTerminate,
  kInvalidParameter,
  kPureVirtual,
  kHeapLocked,
};

// The stack-overflow kind's frame size when the directive names none.
inline constexpr uint32_t kDefaultOverflowFrameBytes = 4096;

struct CrashDirective {
  CrashKind kind = CrashKind::kAbort;
  uint32_t frame_bytes = kDefaultOverflowFrameBytes;  // stack-overflow only
  bool on_new_thread = false;
};

struct Directive {
  enum class Kind { kSend, kSleep, kClose, kCrash };
  Kind kind = Kind::kClose;
  int line = 0;
  std::string channel;
  // Absent for a null message.
  std::optional<std::vector<uint8_t>> message;
  uint32_t sleep_ms = 0;
  CrashDirective crash;
};

using Scenario = std::vector<Directive>;

// Malformed lines are reported on `errors`.
Scenario ParseScenario(std::string_view text, std::ostream& errors);

// Absent when the file (a UTF-8 path) cannot be read.
std::optional<std::string> ReadScenarioFile(const std::string& path);

}  // namespace flutter_standin
