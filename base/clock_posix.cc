/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into whole milliseconds, dropping any
 * remainder.
 */
#include "base/clock.h"

#include <time.h>

namespace firebase {

uint64_t MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 +
         static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace firebase
