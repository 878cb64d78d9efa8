// The system's monotonic millisecond tick.
#pragma once

#include <cstdint>

namespace firebase {

uint64_t MonotonicMilliseconds();

}  // namespace firebase
