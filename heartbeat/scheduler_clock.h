// The request scheduler's time: the monotonic millisecond tick, and the one
// way its worker sleeps, on its wake semaphore until a due time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/semaphore.h"

namespace firebase::scheduler {

class SchedulerClock {
 public:
  virtual ~SchedulerClock() = default;

  virtual uint64_t NowMs() = 0;
  // Returns once `wake` is posted (taking one count) or, when `due_ms` is
  // given, once NowMs() has reached it, whichever comes first.
  virtual void WaitForWake(Semaphore& wake, std::optional<uint64_t> due_ms) = 0;
};

// The system's tick (GetTickCount64 on Windows) and timed semaphore waits.
std::shared_ptr<SchedulerClock> SystemSchedulerClock();

}  // namespace firebase::scheduler
