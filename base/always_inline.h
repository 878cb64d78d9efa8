// For the few helpers on a per-byte or per-element path where the compiler's
// own inlining gives up (in very large callers) and a call costs more than
// the work it does.
#pragma once

#if defined(_MSC_VER)
#define VELLMARIS_ALWAYS_INLINE __forceinline
#else
#define VELLMARIS_ALWAYS_INLINE inline __attribute__((always_inline))
#endif
