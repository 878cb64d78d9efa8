#include "heartbeat/scheduler_clock.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"

namespace firebase::scheduler {
namespace {

class SystemClock final : public SchedulerClock {
 public:
  uint64_t NowMs() override { return MonotonicMilliseconds(); }

  void WaitForWake(Semaphore& wake, std::optional<uint64_t> due_ms) override {
    if (!due_ms) {
      wake.Wait();
      return;
    }
    const uint64_t now = NowMs();
    if (*due_ms <= now) {
      return;
    }
    // A timed wait takes a 32-bit count; the worker simply waits again when
    // a longer one ends early.
    wake.TimedWait(static_cast<int32_t>(std::min<uint64_t>(
        *due_ms - now, std::numeric_limits<int32_t>::max())));
  }
};

}  // namespace

std::shared_ptr<SchedulerClock> SystemSchedulerClock() {
  return std::make_shared<SystemClock>();
}

}  // namespace firebase::scheduler
