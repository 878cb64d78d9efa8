// The ground floor's assertion: for invariants that cannot fail while the
// program is sound (a wait on a valid mutex, say).
#pragma once

namespace vellmaris {

// Writes "ASSERT: <expression>" to standard output and the debugger output,
// the form of the app core's Assert log line, and aborts. It does not go
// through the app core's logging, which stands on this floor and may be the
// very caller whose lock failed.
[[noreturn]] void AssertionFailed(const char* expression);

}  // namespace vellmaris
