#include "heartbeat/scheduler.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "firebase_app/log.h"
#include "firebase_app/platform_clock.h"

namespace firebase::scheduler {
namespace {

// Orders the heap so that its front is the earliest due, then lowest id.
template <typename Pointer>
bool RunsLater(const Pointer& a, const Pointer& b) {
  return a->due_ms != b->due_ms ? a->due_ms > b->due_ms : a->id > b->id;
}

}  // namespace

bool RequestTicket::CancelRequest() {
  if (!status_) {
    return false;
  }
  MutexLock lock(status_->mutex);
  if (status_->cancelled || (!status_->repeating && status_->triggered)) {
    return false;
  }
  status_->cancelled = true;
  return true;
}

bool RequestTicket::WasCancelled() const {
  if (!status_) {
    return false;
  }
  MutexLock lock(status_->mutex);
  return status_->cancelled;
}

bool RequestTicket::HasRun() const {
  if (!status_) {
    return false;
  }
  MutexLock lock(status_->mutex);
  return status_->triggered;
}

RequestScheduler::RequestScheduler() = default;

RequestScheduler::~RequestScheduler() {
  StopWorker();
  // The queue goes with the members: its requests never run.
}

RequestTicket RequestScheduler::AddRequest(std::function<void()> callable,
                                           uint64_t delay_ms,
                                           uint64_t repeat_ms) {
  return AddRequest(
      std::make_shared<callback::CallbackStdFunction>(std::move(callable)),
      delay_ms, repeat_ms);
}

RequestTicket RequestScheduler::AddRequest(
    std::shared_ptr<callback::Callback> callback, uint64_t delay_ms,
    uint64_t repeat_ms) {
  MutexLock lock(mutex_);
  if (!worker_thread_.joinable() && !terminating_) {
    try {
      worker_thread_ = std::thread(&RequestScheduler::WorkerLoop, this);
    } catch (const std::system_error& error) {
      // The request stays queued and never runs.
      LogError("Unable to start the scheduler's worker thread: %s",
               error.what());
    }
  }
  auto request = std::make_unique<Request>();
  request->id = ++next_request_id_;
  request->callback = std::move(callback);
  request->delay_ms = delay_ms;
  request->repeat_ms = repeat_ms;
  request->status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
  RequestTicket ticket(request->status);
  request->due_ms = MonotonicMilliseconds() + delay_ms;
  PushRequest(std::move(request));
  wake_semaphore_.Post();
  return ticket;
}

void RequestScheduler::StopWorker() {
  {
    MutexLock lock(mutex_);
    if (terminating_) {
      return;
    }
    terminating_ = true;
  }
  wake_semaphore_.Post();
  std::thread worker;
  {
    MutexLock lock(mutex_);
    worker = std::move(worker_thread_);
  }
  if (!worker.joinable()) {
    return;
  }
  if (worker.get_id() == std::this_thread::get_id()) {
    // Stopped from one of its own callbacks: the loop ends at its next wait.
    worker.detach();
  } else {
    worker.join();
  }
}

void RequestScheduler::PushRequest(RequestPointer request) {
  queue_.push_back(std::move(request));
  std::push_heap(queue_.begin(), queue_.end(), RunsLater<RequestPointer>);
}

void RequestScheduler::WorkerLoop() {
  for (;;) {
    const uint64_t now = MonotonicMilliseconds();
    RequestPointer request;
    std::optional<uint64_t> wait_ms;  // none: wait for the next request
    {
      MutexLock lock(mutex_);
      if (!queue_.empty()) {
        if (queue_.front()->due_ms > now) {
          wait_ms = queue_.front()->due_ms - now;
        } else {
          std::pop_heap(queue_.begin(), queue_.end(),
                        RunsLater<RequestPointer>);
          request = std::move(queue_.back());
          queue_.pop_back();
        }
      }
    }
    if (request) {
      RunRequest(std::move(request), now);
      continue;
    }
    if (wait_ms) {
      // A timed wait takes a 32-bit count; a longer wait simply loops.
      wake_semaphore_.TimedWait(static_cast<int32_t>(
          std::min<uint64_t>(*wait_ms, std::numeric_limits<int32_t>::max())));
    } else {
      wake_semaphore_.Wait();
    }
    // Any number of posts makes one wake-up.
    while (wake_semaphore_.TimedWait(0)) {
    }
    MutexLock lock(mutex_);
    if (terminating_) {
      return;
    }
  }
}

void RequestScheduler::RunRequest(RequestPointer request, uint64_t started_at) {
  RequestStatusBlock& status = *request->status;
  status.mutex.Acquire();
  if (request->callback && !status.cancelled) {
    try {
      request->callback->Invoke();
    } catch (const std::exception& error) {
      // Nothing may escape the worker thread.
      LogError("Scheduled request failed: %s", error.what());
    } catch (...) {
      LogError("Scheduled request failed.");
    }
    status.triggered = true;
    if (request->repeat_ms != 0) {
      status.mutex.Release();
      MutexLock lock(mutex_);
      // A fixed rate, measured from the pass that ran it.
      request->due_ms = started_at + request->repeat_ms;
      PushRequest(std::move(request));
      return;
    }
  }
  status.mutex.Release();
}

}  // namespace firebase::scheduler
