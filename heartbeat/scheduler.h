// Runs pieces of work on a background worker thread, each at or after its
// due time, once or repeatedly, in due-time order (scheduling order on a
// tie). A scheduler's requests run one at a time, on one worker at a time.
//
// Workers come and go: one starts with a request and ends after
// kWorkerIdleMs with nothing queued; the next request starts another.
// Across all schedulers of the process at most kMaxBusyWorkers workers run
// or stand idle at once; a scheduler that needs a worker beyond that waits
// for one to leave its scheduler (an idle one leaves at once for it), first
// come, first served, and the thread that leaves serves it. A worker asleep
// until a delayed request is due stands aside meanwhile. So the process's
// scheduler threads number at most kMaxBusyWorkers, plus one per scheduler
// waiting for a delayed request, plus, for a moment, those whose workers
// have just handed on their place.
//
// StopWorker and destruction end a scheduler's worker and never wait for a
// request that is not yet due; StopAllWorkers ends them all at the end of
// the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/logger_base.h"
#include "base/mutex.h"
#include "heartbeat/callback.h"
#include "heartbeat/scheduler_clock.h"

namespace firebase::scheduler {

// Scheduler workers that hold work or stand idle, across the process. The
// heartbeat's passes mostly wait on the disk (flush, replace) and the
// heartbeat folder's lock, where more of them at once only queue; a fixed
// bound keeps any number of apps far from the process's thread limit.
inline constexpr size_t kMaxBusyWorkers = 16;
// How long a worker with nothing queued waits for a request before it ends.
inline constexpr uint64_t kWorkerIdleMs = 1000;

// Shared by a queued request and every ticket to it.
struct RequestStatusBlock {
  explicit RequestStatusBlock(bool repeats) : repeating(repeats) {}
  // Guards the flags; held while the request's callback runs.
  Mutex mutex{Mutex::kModeNonRecursive};
  bool cancelled = false;
  bool triggered = false;  // set after every run, never cleared
  const bool repeating;
};

class RequestTicket {
 public:
  RequestTicket() = default;
  explicit RequestTicket(std::shared_ptr<RequestStatusBlock> status)
      : status_(std::move(status)) {}

  // True when this call cancelled the request: not for an empty ticket, an
  // already cancelled request, or a one-shot request that already ran.
  // REQUIRES: not called from the request's own callback.
  bool CancelRequest();
  bool WasCancelled() const;
  bool HasRun() const;

 private:
  std::shared_ptr<RequestStatusBlock> status_;
};

class RequestScheduler {
 public:
  // `logger` receives the scheduler's failures (a worker that cannot start,
  // a callback that throws) and must outlive the scheduler. A null clock
  // means the system's.
  explicit RequestScheduler(const LoggerBase& logger,
                            std::shared_ptr<SchedulerClock> clock = nullptr);
  // Stops the worker, then discards every request still queued unrun. May
  // run on the worker itself (from a callback): the worker then ends once
  // that callback returns, and nothing runs after this returns.
  ~RequestScheduler();
  RequestScheduler(const RequestScheduler&) = delete;
  RequestScheduler& operator=(const RequestScheduler&) = delete;

  // `repeat_ms` 0 runs once. After StopWorker (or StopAllWorkers) the
  // request is queued but never runs.
  RequestTicket AddRequest(std::function<void()> callable, uint64_t delay_ms,
                           uint64_t repeat_ms);
  RequestTicket AddRequest(std::shared_ptr<callback::Callback> callback,
                           uint64_t delay_ms, uint64_t repeat_ms);

  // Ends the worker at its next wait and joins it; no worker starts for
  // this scheduler again. Idempotent. From one of the worker's own
  // callbacks it cannot join; a later call from another thread does.
  void StopWorker();

 private:
  friend bool StopAllWorkers(uint64_t deadline_ms);

  // The queue, the worker and their lock. Shared with the worker thread, so
  // that a scheduler destroyed from one of its callbacks leaves the worker
  // valid state to return to.
  struct State;
  std::shared_ptr<State> state_;
};

// The end of the process's scheduling: no worker starts again, every worker
// is stopped as StopWorker stops it (a callback that is running finishes),
// and this waits until all have ended or `deadline` (on the system's
// monotonic clock, base/clock.h) has passed, joining those that ended. True
// when none is left. A worker still running after the deadline is left
// where it is: its callback may hold any lock, the C runtime's included, so
// the caller must then end the process without running the runtime's
// teardown (vellmaris::EndProcessNow). Not from a scheduler's callback. A
// process that returns from main or calls exit() without it (a test, a
// tool) gets it at the start of the runtime's teardown, with a 2 s bound.
bool StopAllWorkers(uint64_t deadline_ms);

}  // namespace firebase::scheduler
