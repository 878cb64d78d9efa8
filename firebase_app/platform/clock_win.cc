/*
 * Monotonic milliseconds since system start, from GetTickCount64 on Windows.
 */
#include "firebase_app/platform/clock.h"

#include "common/win32.h"

namespace firebase {

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

}  // namespace firebase
