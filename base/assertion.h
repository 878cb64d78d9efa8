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

// A caller's precondition (a "REQUIRES:" in a comment), checked where checks
// are on: debug builds and the sanitizer trees. Elsewhere the condition is
// not evaluated, so it may cost what it likes.
#if !defined(NDEBUG) || defined(VELLMARIS_DCHECK_ALWAYS_ON)
#define VELLMARIS_DCHECK_IS_ON 1
#define VELLMARIS_DCHECK(condition)   \
  ((condition) ? static_cast<void>(0) \
               : ::vellmaris::AssertionFailed(#condition))
#else
#define VELLMARIS_DCHECK_IS_ON 0
#define VELLMARIS_DCHECK(condition) \
  static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
