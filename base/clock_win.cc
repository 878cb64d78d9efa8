/*
 * Returns GetTickCount64, the milliseconds since the system started, as the tick.
 */
#include "base/clock.h"

#include "base/win32.h"

namespace firebase {

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

}  // namespace firebase
