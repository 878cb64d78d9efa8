// Runs pieces of work on one background worker thread, each at or after its
// due time, once or repeatedly, in due-time order (scheduling order on a
// tie). The thread starts with the first request and ends with StopWorker or
// destruction, which never waits for a request that is not yet due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/logger_base.h"
#include "base/mutex.h"
#include "heartbeat/callback.h"
#include "heartbeat/scheduler_clock.h"

namespace firebase::scheduler {

// Shared by a queued request and every ticket to it.
struct RequestStatusBlock {
  explicit RequestStatusBlock(bool repeating) : repeating(repeating) {}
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

  // `repeat_ms` 0 runs once. After StopWorker the request is queued but
  // never runs.
  RequestTicket AddRequest(std::function<void()> callable, uint64_t delay_ms,
                           uint64_t repeat_ms);
  RequestTicket AddRequest(std::shared_ptr<callback::Callback> callback,
                           uint64_t delay_ms, uint64_t repeat_ms);

  // Ends the worker at its next wait and joins it. Idempotent. From one of
  // the worker's own callbacks it cannot join; a later call from another
  // thread does.
  void StopWorker();

 private:
  // The queue, the thread and their lock. The worker thread shares it, so
  // that a scheduler destroyed from one of its callbacks leaves the worker
  // valid state to return to.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace firebase::scheduler
