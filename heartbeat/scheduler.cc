#include "heartbeat/scheduler.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/semaphore.h"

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

struct RequestScheduler::State {
  State(const LoggerBase& logger, std::shared_ptr<SchedulerClock> clock)
      : clock(clock ? std::move(clock) : SystemSchedulerClock()),
        logger(logger) {}

  struct Request {
    uint64_t id;
    std::shared_ptr<callback::Callback> callback;
    uint64_t delay_ms;
    uint64_t repeat_ms;
    uint64_t due_ms;
    std::shared_ptr<RequestStatusBlock> status;
  };
  using RequestPointer = std::unique_ptr<Request>;

  // The worker thread's whole life; `state` is its own share.
  static void WorkerLoop(std::shared_ptr<State> state);
  // REQUIRES: mutex held.
  void PushRequest(RequestPointer request);
  // Runs one request and re-queues it when it repeats.
  void RunRequest(RequestPointer request, uint64_t started_at);

  // Guarded by mutex.
  std::thread worker_thread;
  uint64_t next_request_id = 0;
  bool terminating = false;
  // Set by the scheduler's destructor: nothing runs any more, and a
  // repeating request the worker holds is not queued again.
  bool abandoned = false;
  std::vector<RequestPointer> queue;  // a min-heap on (due_ms, id)

  Mutex mutex{Mutex::kModeRecursive};
  Semaphore wake_semaphore{0};
  const std::shared_ptr<SchedulerClock> clock;
  const LoggerBase& logger;
};

RequestScheduler::RequestScheduler(const LoggerBase& logger,
                                   std::shared_ptr<SchedulerClock> clock)
    : state_(std::make_shared<State>(logger, std::move(clock))) {}

RequestScheduler::~RequestScheduler() {
  StopWorker();
  std::vector<State::RequestPointer> discarded;
  std::thread own_worker;
  {
    MutexLock lock(state_->mutex);
    state_->abandoned = true;
    discarded.swap(state_->queue);
    // Still here only when this runs on the worker itself, which cannot be
    // joined; it ends on its own, holding its share of the state.
    own_worker = std::move(state_->worker_thread);
  }
  if (own_worker.joinable()) {
    own_worker.detach();
  }
  // `discarded` goes now: its requests never run.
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
  State& state = *state_;
  MutexLock lock(state.mutex);
  if (!state.worker_thread.joinable() && !state.terminating) {
    try {
      state.worker_thread = std::thread(&State::WorkerLoop, state_);
    } catch (const std::system_error& error) {
      // The request stays queued and never runs.
      state.logger.LogError("Unable to start the scheduler's worker thread: %s",
                            error.what());
    }
  }
  auto request = std::make_unique<State::Request>();
  request->id = ++state.next_request_id;
  request->callback = std::move(callback);
  request->delay_ms = delay_ms;
  request->repeat_ms = repeat_ms;
  request->status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
  RequestTicket ticket(request->status);
  request->due_ms = state.clock->NowMs() + delay_ms;
  state.PushRequest(std::move(request));
  state.wake_semaphore.Post();
  return ticket;
}

void RequestScheduler::StopWorker() {
  State& state = *state_;
  bool first_stop;
  {
    MutexLock lock(state.mutex);
    first_stop = !state.terminating;
    state.terminating = true;
  }
  if (first_stop) {
    state.wake_semaphore.Post();
  }
  std::thread worker;
  {
    MutexLock lock(state.mutex);
    if (state.worker_thread.get_id() == std::this_thread::get_id()) {
      // Stopped from one of its own callbacks: the loop ends at its next
      // wait, and the thread stays for a caller that can join it.
      return;
    }
    worker = std::move(state.worker_thread);
  }
  if (worker.joinable()) {
    worker.join();
  }
}

void RequestScheduler::State::PushRequest(RequestPointer request) {
  queue.push_back(std::move(request));
  std::push_heap(queue.begin(), queue.end(), RunsLater<RequestPointer>);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the worker's own share keeps the state alive until it ends
void RequestScheduler::State::WorkerLoop(std::shared_ptr<State> state) {
  for (;;) {
    const uint64_t now = state->clock->NowMs();
    RequestPointer request;
    std::optional<uint64_t> due_ms;  // none: wait for the next request
    {
      MutexLock lock(state->mutex);
      if (state->abandoned) {
        return;
      }
      std::vector<RequestPointer>& queue = state->queue;
      if (!queue.empty()) {
        if (queue.front()->due_ms > now) {
          due_ms = queue.front()->due_ms;
        } else {
          std::pop_heap(queue.begin(), queue.end(), RunsLater<RequestPointer>);
          request = std::move(queue.back());
          queue.pop_back();
        }
      }
    }
    if (request) {
      state->RunRequest(std::move(request), now);
      continue;
    }
    state->clock->WaitForWake(state->wake_semaphore, due_ms);
    // Any number of posts makes one wake-up.
    while (state->wake_semaphore.TimedWait(0)) {
    }
    MutexLock lock(state->mutex);
    if (state->terminating) {
      return;
    }
  }
}

void RequestScheduler::State::RunRequest(RequestPointer request,
                                         uint64_t started_at) {
  RequestStatusBlock& status = *request->status;
  status.mutex.Acquire();
  if (request->callback && !status.cancelled) {
    try {
      request->callback->Invoke();
    } catch (const std::exception& error) {
      // Nothing may escape the worker thread.
      logger.LogError("Scheduled request failed: %s", error.what());
    } catch (...) {
      logger.LogError("Scheduled request failed.");
    }
    status.triggered = true;
    if (request->repeat_ms != 0) {
      status.mutex.Release();
      MutexLock lock(mutex);
      if (!abandoned) {
        // A fixed rate, measured from the pass that ran it.
        request->due_ms = started_at + request->repeat_ms;
        PushRequest(std::move(request));
      }
      return;
    }
  }
  status.mutex.Release();
}

}  // namespace firebase::scheduler
