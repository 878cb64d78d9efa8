// The scenario's crash directive: ends the process the way a fault of the
// given kind does, on the calling thread or on a new one.
#pragma once

#include <cstdint>

#include "engine_standin/scenario.h"

namespace flutter_standin {

// On a new thread, returns at once; otherwise never returns.
void Crash(const CrashDirective& crash);

// The fault itself, on the calling thread. `frame_bytes`: the stack each
// call takes for kStackOverflow.
[[noreturn]] void CrashHere(CrashKind kind, uint32_t frame_bytes);

// One per platform:

// Starts a thread of the platform's plainest kind that calls CrashHere.
void StartCrashThread(CrashKind kind, uint32_t frame_bytes);

// The C runtime's own report of an invalid argument, which ends the process
// unless a handler lets it go on.
[[noreturn]] void CrashInvalidParameter();

// An access violation while this thread holds the process heap's lock, so
// that nothing in the process can allocate from that heap any more.
[[noreturn]] void CrashWithHeapLocked();

}  // namespace flutter_standin
