// The scenario's crash directive: ends the process the way a fault of the
// given kind does, on the calling thread.
#pragma once

#include "engine_standin/scenario.h"

namespace flutter_standin {

[[noreturn]] void Crash(CrashKind kind);

// The C runtime's own report of an invalid argument, which ends the process
// unless a handler lets it go on. One per platform.
[[noreturn]] void CrashInvalidParameter();

// A C++ exception that nothing catches, thrown on a thread of its own while
// the calling thread waits.
[[noreturn]] void CrashWithUncaughtException();

}  // namespace flutter_standin
