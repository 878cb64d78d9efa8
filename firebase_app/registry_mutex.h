// The one process-wide lock of the app core: it guards the app registry and
// the library registry, and the same thread may take it again while holding
// it. Logging never takes it, so it may be held while logging.
#pragma once

#include "base/mutex.h"

namespace firebase {

// Recursive; created during static initialisation of the process and never
// destroyed, so it outlives every app and every thread still logging at exit.
Mutex& registry_mutex();

}  // namespace firebase
