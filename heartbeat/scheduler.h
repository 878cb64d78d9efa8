// Runs pieces of work on one background worker thread, each at or after its
// due time, once or repeatedly, in due-time order (scheduling order on a
// tie). The thread starts with the first request and ends with StopWorker or
// destruction, which never waits for a request that is not yet due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "firebase_app/mutex.h"
#include "firebase_app/semaphore.h"
#include "heartbeat/callback.h"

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
  RequestScheduler();
  // Stops the worker, then discards every request still queued unrun.
  ~RequestScheduler();
  RequestScheduler(const RequestScheduler&) = delete;
  RequestScheduler& operator=(const RequestScheduler&) = delete;

  // `repeat_ms` 0 runs once. After StopWorker the request is queued but
  // never runs.
  RequestTicket AddRequest(std::function<void()> callable, uint64_t delay_ms,
                           uint64_t repeat_ms);
  RequestTicket AddRequest(std::shared_ptr<callback::Callback> callback,
                           uint64_t delay_ms, uint64_t repeat_ms);

  // Ends the worker at its next wait and joins it. Idempotent.
  void StopWorker();

 private:
  struct Request {
    uint64_t id;
    std::shared_ptr<callback::Callback> callback;
    uint64_t delay_ms;
    uint64_t repeat_ms;
    uint64_t due_ms;
    std::shared_ptr<RequestStatusBlock> status;
  };
  using RequestPointer = std::unique_ptr<Request>;

  void WorkerLoop();
  void PushRequest(RequestPointer request);
  // Runs one request and re-queues it when it repeats.
  void RunRequest(RequestPointer request, uint64_t started_at);

  // Guarded by mutex_.
  std::thread worker_thread_;
  uint64_t next_request_id_ = 0;
  bool terminating_ = false;
  std::vector<RequestPointer> queue_;  // a min-heap on (due_ms, id)

  Mutex mutex_{Mutex::kModeRecursive};
  Semaphore wake_semaphore_{0};
};

}  // namespace firebase::scheduler
