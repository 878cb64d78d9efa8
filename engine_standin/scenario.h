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
//                  stack-overflow, abort, terminate (an uncaught C++
//                  exception), invalid-parameter (the C runtime's
//                  invalid-parameter report), pure-virtual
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
};

struct Directive {
  enum class Kind { kSend, kSleep, kClose, kCrash };
  Kind kind = Kind::kClose;
  int line = 0;
  std::string channel;
  // Absent for a null message.
  std::optional<std::vector<uint8_t>> message;
  uint32_t sleep_ms = 0;
  CrashKind crash = CrashKind::kAbort;
};

using Scenario = std::vector<Directive>;

// Malformed lines are reported on `errors`.
Scenario ParseScenario(std::string_view text, std::ostream& errors);

// Absent when the file (a UTF-8 path) cannot be read.
std::optional<std::string> ReadScenarioFile(const std::string& path);

}  // namespace flutter_standin
