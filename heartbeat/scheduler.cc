#include "heartbeat/scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/no_destructor.h"
#include "base/semaphore.h"

namespace firebase::scheduler {
namespace {

// Orders the heap so that its front is the earliest due, then lowest id.
template <typename Pointer>
bool RunsLater(const Pointer& a, const Pointer& b) {
  return a->due_ms != b->due_ms ? a->due_ms > b->due_ms : a->id > b->id;
}

template <typename T>
void EraseOne(std::vector<T>& items, const T& item) {
  auto found = std::find(items.begin(), items.end(), item);
  if (found != items.end()) {
    items.erase(found);
  }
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

// Lock order: a scheduler's mutex, then the pool's; never the other way
// round, and never two schedulers' at once.
struct RequestScheduler::State : std::enable_shared_from_this<State> {
  State(const LoggerBase& given_logger,
        std::shared_ptr<SchedulerClock> given_clock)
      : clock(given_clock ? std::move(given_clock) : SystemSchedulerClock()),
        logger(given_logger) {}

  struct Request {
    uint64_t id;
    std::shared_ptr<callback::Callback> callback;
    uint64_t repeat_ms;
    uint64_t due_ms;
    std::shared_ptr<RequestStatusBlock> status;
  };
  using RequestPointer = std::unique_ptr<Request>;

  // The workers of every scheduler in the process.
  struct Pool {
    std::mutex mutex;
    std::condition_variable worker_ended;
    // Workers that run or stand idle: at most kMaxBusyWorkers are started
    // (one asleep until a due time stands aside, and counts again when it
    // wakes).
    size_t busy = 0;
    // Workers in their loop, asleep or not.
    size_t threads = 0;
    // Set by StopAllWorkers: no worker starts again.
    bool closed = false;
    // Schedulers with work and no worker, in the order they asked.
    std::deque<std::shared_ptr<State>> waiting;
    // Schedulers whose worker waits with nothing queued.
    std::vector<std::shared_ptr<State>> idle;
    // Schedulers with a worker in its loop.
    std::vector<std::shared_ptr<State>> live;
    // Threads whose worker has left its loop, to be joined.
    std::vector<std::thread> ended;
  };
  static Pool& pool() {
    static vellmaris::NoDestructor<Pool> pool;
    return *pool;
  }

  // The worker thread's whole life; `state` is its own share of the
  // scheduler it serves first.
  static void WorkerLoop(std::shared_ptr<State> state);
  // Runs `state`'s requests until its worker ends; returns the worker's
  // thread object, empty when a stop has taken it to join it.
  static std::thread Serve(const std::shared_ptr<State>& state);
  // Makes `thread`, whose worker has just left `left`, the worker of the
  // first scheduler in line that still needs one, keeping its place in the
  // pool; null (and `thread` untouched) when none does.
  static std::shared_ptr<State> TakeOver(const std::shared_ptr<State>& left,
                                         std::thread& thread);
  // REQUIRES: mutex held.
  void PushRequest(RequestPointer request);
  // Runs one request and re-queues it when it repeats.
  void RunRequest(RequestPointer request, uint64_t started_at);

  // Starts a worker when the pool has room, else joins the waiting line.
  // REQUIRES: mutex held, no worker, not terminating.
  void NeedWorker();
  // Starts the thread of a worker the pool has counted already; false
  // (logged) when it cannot. REQUIRES: mutex held.
  bool LaunchThread();
  // A worker's place in the pool is free: it goes to the schedulers that
  // wait for one, in order. REQUIRES: no lock held.
  static void PassPlacesOn();
  // Takes back the pool's count of a worker that never started or ended.
  static void ForgetWorker(const std::shared_ptr<State>& state,
                           std::thread thread);
  // Joins the threads of ended workers. REQUIRES: no lock held.
  static void JoinEndedWorkers();
  // A process that returns from main or calls exit() without having
  // stopped the workers (a test, a tool) stops them at the start of the
  // runtime's teardown, with the host's bound: none is left in a pass or
  // unjoined while the teardown runs, unless it is stuck.
  struct Reaper {
    ~Reaper() { StopAllWorkers(MonotonicMilliseconds() + kStopAtTeardownMs); }
  };
  static constexpr uint64_t kStopAtTeardownMs = 2000;
  static Reaper reaper;

  // Guarded by mutex.
  std::thread worker_thread;
  bool worker_live = false;
  uint64_t next_request_id = 0;
  bool terminating = false;
  // Set by the scheduler's destructor: nothing runs any more, and a
  // repeating request the worker holds is not queued again.
  bool abandoned = false;
  std::vector<RequestPointer> queue;  // a min-heap on (due_ms, id)

  // Guarded by the pool's mutex.
  bool waiting_for_worker = false;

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
  {
    MutexLock lock(state_->mutex);
    // A worker still running is this thread (destruction from a callback):
    // it ends when it next looks at the state, which it keeps alive.
    state_->abandoned = true;
    discarded.swap(state_->queue);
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
  RequestTicket ticket;
  {
    MutexLock lock(state.mutex);
    auto request = std::make_unique<State::Request>();
    request->id = ++state.next_request_id;
    request->callback = std::move(callback);
    request->repeat_ms = repeat_ms;
    request->status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
    ticket = RequestTicket(request->status);
    request->due_ms = state.clock->NowMs() + delay_ms;
    state.PushRequest(std::move(request));
    // Before a new worker starts, so that its first look answers the post.
    state.wake_semaphore.Post();
    if (!state.worker_live && !state.terminating) {
      state.NeedWorker();
    }
  }
  // Workers that ended since are joined by whoever starts more work.
  State::JoinEndedWorkers();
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
      // wait, and the thread goes to the pool to be joined.
      return;
    }
    worker = std::move(state.worker_thread);
  }
  if (worker.joinable()) {
    worker.join();
  }
  // This scheduler's earlier workers (ended idle) among them.
  State::JoinEndedWorkers();
}

void RequestScheduler::State::PushRequest(RequestPointer request) {
  queue.push_back(std::move(request));
  std::push_heap(queue.begin(), queue.end(), RunsLater<RequestPointer>);
}

void RequestScheduler::State::NeedWorker() {
  Pool& workers = pool();
  bool must_wait = false;
  std::shared_ptr<State> idle_worker;
  {
    std::lock_guard<std::mutex> lock(workers.mutex);
    if (workers.closed || waiting_for_worker) {
      return;
    }
    if (workers.busy >= kMaxBusyWorkers || !workers.waiting.empty()) {
      must_wait = true;
      waiting_for_worker = true;
      workers.waiting.push_back(shared_from_this());
      if (!workers.idle.empty()) {
        idle_worker = std::move(workers.idle.back());
        workers.idle.pop_back();
      }
    } else {
      ++workers.busy;
      ++workers.threads;
      workers.live.push_back(shared_from_this());
    }
  }
  if (!must_wait) {
    LaunchThread();
  } else if (idle_worker) {
    // It wakes, finds a scheduler waiting and ends.
    idle_worker->wake_semaphore.Post();
  }
}

bool RequestScheduler::State::LaunchThread() {
  std::thread previous = std::move(worker_thread);
  try {
    worker_thread = std::thread(&State::WorkerLoop, shared_from_this());
  } catch (const std::system_error& error) {
    // The requests stay queued; the next AddRequest tries again.
    logger.LogError("Unable to start the scheduler's worker thread: %s",
                    error.what());
    ForgetWorker(shared_from_this(), std::move(previous));
    return false;
  }
  worker_live = true;
  if (previous.joinable()) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    pool().ended.push_back(std::move(previous));
  }
  return true;
}

void RequestScheduler::State::ForgetWorker(const std::shared_ptr<State>& state,
                                           std::thread thread) {
  Pool& workers = pool();
  std::lock_guard<std::mutex> lock(workers.mutex);
  --workers.busy;
  --workers.threads;
  EraseOne(workers.live, state);
  EraseOne(workers.idle, state);
  if (thread.joinable()) {
    workers.ended.push_back(std::move(thread));
  }
  workers.worker_ended.notify_all();
}

void RequestScheduler::State::PassPlacesOn() {
  Pool& workers = pool();
  for (;;) {
    std::shared_ptr<State> next;
    {
      std::lock_guard<std::mutex> lock(workers.mutex);
      if (workers.closed || workers.waiting.empty() ||
          workers.busy >= kMaxBusyWorkers) {
        return;
      }
      next = std::move(workers.waiting.front());
      workers.waiting.pop_front();
      next->waiting_for_worker = false;
      ++workers.busy;
      ++workers.threads;
      workers.live.push_back(next);
    }
    MutexLock lock(next->mutex);
    if (next->terminating || next->abandoned || next->worker_live) {
      // Stopped or destroyed while it waited, or given a worker by a request
      // added since it left the line: the place goes on.
      ForgetWorker(next, std::thread());
    } else {
      next->LaunchThread();  // which forgets the worker when it fails
    }
  }
}

void RequestScheduler::State::JoinEndedWorkers() {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> lock(pool().mutex);
    ended.swap(pool().ended);
  }
  for (std::thread& thread : ended) {
    thread.join();
  }
}

RequestScheduler::State::Reaper RequestScheduler::State::reaper;

// NOLINTNEXTLINE(performance-unnecessary-value-param): the worker's own share keeps the state alive until it ends
std::thread RequestScheduler::State::Serve(
    const std::shared_ptr<State>& state) {
  Pool& workers = pool();
  // Leaves the loop: with the state's mutex held, so that a request added
  // meanwhile either saw this worker live or sees it gone and starts one.
  const auto end_worker = [&state] {
    state->worker_live = false;
    return std::move(state->worker_thread);
  };
  std::thread own_thread;
  for (;;) {
    // Every post so far is answered by the look at the queue below, so any
    // number of them makes one pass.
    while (state->wake_semaphore.TimedWait(0)) {
    }
    const uint64_t now = state->clock->NowMs();
    RequestPointer request;
    std::optional<uint64_t> due_ms;  // none: idle
    bool ending = false;
    {
      MutexLock lock(state->mutex);
      std::vector<RequestPointer>& queue = state->queue;
      const bool due_now = !queue.empty() && queue.front()->due_ms <= now;
      if (state->abandoned || (state->terminating && !due_now)) {
        // Nothing runs for a destroyed scheduler; a stopped worker ends
        // where it would wait.
        ending = true;
      } else if (due_now) {
        std::pop_heap(queue.begin(), queue.end(), RunsLater<RequestPointer>);
        request = std::move(queue.back());
        queue.pop_back();
      } else if (!queue.empty()) {
        due_ms = queue.front()->due_ms;
      } else {
        std::lock_guard<std::mutex> pool_lock(workers.mutex);
        if (!workers.waiting.empty()) {
          ending = true;  // another scheduler needs the place now
        } else {
          workers.idle.push_back(state);
        }
      }
      if (ending) {
        own_thread = end_worker();
      }
    }
    if (ending) {
      break;
    }
    if (request) {
      state->RunRequest(std::move(request), now);
      continue;
    }
    if (due_ms) {
      {
        std::lock_guard<std::mutex> lock(workers.mutex);
        --workers.busy;
      }
      PassPlacesOn();
      state->clock->WaitForWake(state->wake_semaphore, due_ms);
      std::lock_guard<std::mutex> lock(workers.mutex);
      ++workers.busy;
    } else {
      state->clock->WaitForWake(state->wake_semaphore, now + kWorkerIdleMs);
      std::lock_guard<std::mutex> lock(workers.mutex);
      EraseOne(workers.idle, state);
    }
    // Stopped while it waited: it ends, even when a request has come due.
    MutexLock lock(state->mutex);
    if (state->terminating || (!due_ms && state->queue.empty() &&
                               state->clock->NowMs() >= now + kWorkerIdleMs)) {
      own_thread = end_worker();
      break;
    }
  }
  return own_thread;
}

void RequestScheduler::State::WorkerLoop(std::shared_ptr<State> state) {
  for (;;) {
    std::thread own_thread = Serve(state);
    // Unless a stop waits to join it, the thread serves the next scheduler
    // in line rather than end while another starts.
    if (own_thread.joinable()) {
      if (std::shared_ptr<State> next = TakeOver(state, own_thread)) {
        state = std::move(next);
        continue;
      }
    }
    ForgetWorker(state, std::move(own_thread));
    PassPlacesOn();
    return;
  }
}

std::shared_ptr<RequestScheduler::State> RequestScheduler::State::TakeOver(
    const std::shared_ptr<State>& left, std::thread& thread) {
  Pool& workers = pool();
  for (;;) {
    std::shared_ptr<State> next;
    {
      std::lock_guard<std::mutex> lock(workers.mutex);
      if (workers.closed || workers.waiting.empty()) {
        return nullptr;
      }
      next = std::move(workers.waiting.front());
      workers.waiting.pop_front();
      next->waiting_for_worker = false;
      EraseOne(workers.live, left);
      EraseOne(workers.idle, left);
      workers.live.push_back(next);
    }
    MutexLock lock(next->mutex);
    if (!next->terminating && !next->abandoned && !next->worker_live) {
      std::thread previous = std::move(next->worker_thread);
      next->worker_thread = std::move(thread);
      next->worker_live = true;
      if (previous.joinable()) {
        std::lock_guard<std::mutex> pool_lock(workers.mutex);
        workers.ended.push_back(std::move(previous));
      }
      return next;
    }
    // Stopped or destroyed while it waited, or given a worker by a request
    // added since it left the line: the next one in line.
    std::lock_guard<std::mutex> pool_lock(workers.mutex);
    EraseOne(workers.live, next);
    workers.live.push_back(left);
  }
}

void RequestScheduler::State::RunRequest(RequestPointer request,
                                         uint64_t started_at) {
  RequestStatusBlock& status = *request->status;
  status.mutex.Acquire();
  if (!request->callback || status.cancelled) {
    status.mutex.Release();
    return;
  }
  bool failed = false;
  std::optional<std::string> failure;
  try {
    request->callback->Invoke();
  } catch (const std::exception& error) {
    failed = true;
    failure = error.what();
  } catch (...) {
    failed = true;  // nothing may escape the worker thread
  }
  status.triggered = true;
  status.mutex.Release();
  if (!failed && request->repeat_ms == 0) {
    return;
  }
  MutexLock lock(mutex);
  // A scheduler destroyed by the callback may have taken its logger along,
  // and its requests run no more.
  if (abandoned) {
    return;
  }
  if (failure) {
    logger.LogError("Scheduled request failed: %s", failure->c_str());
  } else if (failed) {
    logger.LogError("Scheduled request failed.");
  }
  if (request->repeat_ms != 0) {
    // A fixed rate, measured from the pass that ran it.
    request->due_ms = started_at + request->repeat_ms;
    PushRequest(std::move(request));
  }
}

bool StopAllWorkers(uint64_t deadline_ms) {
  using State = RequestScheduler::State;
  State::Pool& workers = State::pool();
  std::vector<std::shared_ptr<State>> live;
  {
    std::lock_guard<std::mutex> lock(workers.mutex);
    workers.closed = true;
    for (const std::shared_ptr<State>& waiting : workers.waiting) {
      waiting->waiting_for_worker = false;
    }
    workers.waiting.clear();
    live = workers.live;
  }
  for (const std::shared_ptr<State>& state : live) {
    {
      MutexLock lock(state->mutex);
      state->terminating = true;
    }
    state->wake_semaphore.Post();
  }
  bool all_ended;
  std::vector<std::thread> ended;
  {
    std::unique_lock<std::mutex> lock(workers.mutex);
    for (;;) {
      const uint64_t now = MonotonicMilliseconds();
      if (workers.threads == 0 || now >= deadline_ms) {
        break;
      }
      workers.worker_ended.wait_for(
          lock, std::chrono::milliseconds(deadline_ms - now));
    }
    all_ended = workers.threads == 0;
    ended.swap(workers.ended);
  }
  // Each has left its loop; what is left of it takes no lock of ours.
  for (std::thread& thread : ended) {
    thread.join();
  }
  return all_ended;
}

}  // namespace firebase::scheduler
