#include "heartbeat/scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/testing/capturing_logger.h"
#include "base/testing/thread_count.h"
#include "heartbeat/testing/manual_scheduler_clock.h"

namespace firebase::scheduler {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ManualSchedulerClock;
using vellmaris::testing::ProcessThreadCount;

// Generous: these machines are shared, and nothing here measures speed.
constexpr seconds kPatience(30);

// Where the schedulers of these tests report; nothing here expects a report.
const LoggerBase& Log() {
  static vellmaris::testing::CapturingLogger logger;
  return logger;
}

// Collects the order in which callbacks ran.
class RunLog {
 public:
  std::function<void()> Entry(const std::string& name) {
    return [this, name] {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.push_back(name);
    };
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

// The worker has run everything due and waits, with nothing queued, for the
// next request until its idle time runs out.
::testing::AssertionResult AwaitIdle(ManualSchedulerClock& clock) {
  return clock.AwaitSleepUntil(clock.NowMs() + kWorkerIdleMs);
}

// Holds the callbacks that enter it until it opens.
class Gate {
 public:
  std::function<void()> Holder() {
    return [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      ++entered_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      ++left_;
      changed_.notify_all();
    };
  }
  bool AwaitEntered(int count) { return Await(entered_, count); }
  bool AwaitLeft(int count) { return Await(left_, count); }
  int entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  bool Await(const int& counter, int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience,
                             [&counter, count] { return counter >= count; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  int left_ = 0;
  bool open_ = false;
};

// The process's threads before a test's workers start. A thread started
// and joined first lets a runtime start its own helper threads
// (ThreadSanitizer's) before the count.
int BaselineThreadCount() {
  std::thread([] {}).join();
  return ProcessThreadCount();
}

// Workers end on their own time: waits until the process is back to
// `count` threads.
::testing::AssertionResult AwaitThreadCount(int count) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  int now = ProcessThreadCount();
  while (now != count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(milliseconds(10));
    now = ProcessThreadCount();
  }
  if (now == count) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << now << " threads, not " << count << ", after " << kPatience.count()
         << " s";
}

// Blocks until the scheduler has run everything queued before it.
void Drain(RequestScheduler& scheduler) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  scheduler.AddRequest([done] { done->set_value(); }, 0, 0);
  ASSERT_EQ(finished.wait_for(kPatience), std::future_status::ready);
}

TEST(RequestSchedulerTest, EqualDueTimesRunInSchedulingOrder) {
  RequestScheduler scheduler(Log());
  RunLog log;
  // Held up behind a first request, so all of them are queued together.
  std::promise<void> release;
  auto released = release.get_future().share();
  scheduler.AddRequest([released] { released.wait(); }, 0, 0);
  for (const char* name : {"a", "b", "c", "d"}) {
    scheduler.AddRequest(log.Entry(name), 0, 0);
  }
  release.set_value();
  Drain(scheduler);
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The new request wakes the worker asleep until the delayed one; the clock
// does not move until it has run.
TEST(RequestSchedulerTest, LaterRequestWithNoDelayOvertakes) {
  auto clock = std::make_shared<ManualSchedulerClock>();
  RequestScheduler scheduler(Log(), clock);
  RunLog log;
  scheduler.AddRequest(log.Entry("delayed"), 500, 0);
  ASSERT_TRUE(clock->AwaitSleepUntil(500));
  std::promise<void> immediate_ran;
  scheduler.AddRequest(
      [&] {
        log.Entry("immediate")();
        immediate_ran.set_value();
      },
      0, 0);
  ASSERT_EQ(immediate_ran.get_future().wait_for(kPatience),
            std::future_status::ready);
  ASSERT_TRUE(clock->AwaitSleepUntil(500));
  EXPECT_EQ(log.Names(), std::vector<std::string>{"immediate"});
  clock->Advance(500);
  ASSERT_TRUE(AwaitIdle(*clock));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"immediate", "delayed"}));
}

// Each runs when its time comes, and the worker sleeps exactly until the
// next one.
TEST(RequestSchedulerTest, DueTimeOrder) {
  auto clock = std::make_shared<ManualSchedulerClock>();
  RequestScheduler scheduler(Log(), clock);
  RunLog log;
  scheduler.AddRequest(log.Entry("300"), 300, 0);
  scheduler.AddRequest(log.Entry("100"), 100, 0);
  scheduler.AddRequest(log.Entry("200"), 200, 0);
  ASSERT_TRUE(clock->AwaitSleepUntil(100));
  EXPECT_EQ(log.Names(), std::vector<std::string>{});
  clock->Advance(100);
  ASSERT_TRUE(clock->AwaitSleepUntil(200));
  EXPECT_EQ(log.Names(), std::vector<std::string>{"100"});
  clock->Advance(100);
  ASSERT_TRUE(clock->AwaitSleepUntil(300));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"100", "200"}));
  clock->Advance(100);
  ASSERT_TRUE(AwaitIdle(*clock));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"100", "200", "300"}));
}

// On the system's clock a delayed request runs once its time has come,
// with nothing else posted to wake the worker, and not before.
TEST(RequestSchedulerTest, DelayedRequestRunsAtItsTimeOnTheSystemClock) {
  RequestScheduler scheduler(Log());
  constexpr uint64_t kDelayMs = 50;
  std::promise<uint64_t> ran_at;
  const uint64_t added_at = MonotonicMilliseconds();
  scheduler.AddRequest([&ran_at] { ran_at.set_value(MonotonicMilliseconds()); },
                       kDelayMs, 0);
  std::future<uint64_t> ran = ran_at.get_future();
  ASSERT_EQ(ran.wait_for(kPatience), std::future_status::ready);
  EXPECT_GE(ran.get(), added_at + kDelayMs);
}

TEST(RequestSchedulerTest, CancellingAQueuedOneShot) {
  auto clock = std::make_shared<ManualSchedulerClock>();
  RequestScheduler scheduler(Log(), clock);
  bool ran = false;
  RequestTicket ticket = scheduler.AddRequest([&ran] { ran = true; }, 200, 0);
  EXPECT_TRUE(ticket.CancelRequest());
  EXPECT_FALSE(ticket.CancelRequest());
  EXPECT_TRUE(ticket.WasCancelled());
  // Past its due time the cancelled request is discarded unrun.
  clock->Advance(300);
  Drain(scheduler);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ticket.HasRun());
}

TEST(RequestSchedulerTest, CancellingAfterARun) {
  auto clock = std::make_shared<ManualSchedulerClock>();
  RequestScheduler scheduler(Log(), clock);
  RequestTicket once = scheduler.AddRequest([] {}, 0, 0);
  Drain(scheduler);
  EXPECT_TRUE(once.HasRun());
  EXPECT_FALSE(once.CancelRequest());

  std::promise<void> first_run;
  std::atomic<int> runs{0};
  RequestTicket repeating = scheduler.AddRequest(
      [&] {
        if (++runs == 1) {
          first_run.set_value();
        }
      },
      0, 50);
  ASSERT_EQ(first_run.get_future().wait_for(kPatience),
            std::future_status::ready);
  ASSERT_TRUE(clock->AwaitSleepUntil(50));
  EXPECT_TRUE(repeating.CancelRequest());
  // Well past its next due time, the worker has nothing left to wait for.
  clock->Advance(200);
  ASSERT_TRUE(AwaitIdle(*clock));
  EXPECT_EQ(runs, 1);
}

// The next run is due one interval after the loop pass that ran the request
// began, however long its callback took; a callback that overruns the
// interval is followed by the next run at once.
TEST(RequestSchedulerTest, RepeatsAtAFixedRateFromThePassThatRanIt) {
  constexpr uint64_t kInterval = 100;
  const struct {
    uint64_t first_run_ms;
    int runs_before_sleep;
    uint64_t sleeps_until;
  } cases[] = {
      {30, 1, 100},
      {150, 2, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_run_ms);
    auto clock = std::make_shared<ManualSchedulerClock>();
    RequestScheduler scheduler(Log(), clock);
    std::atomic<int> runs{0};
    RequestTicket ticket = scheduler.AddRequest(
        [&] {
          if (++runs == 1) {
            clock->Advance(c.first_run_ms);
          }
        },
        0, kInterval);
    ASSERT_TRUE(clock->AwaitSleepUntil(c.sleeps_until));
    EXPECT_EQ(runs, c.runs_before_sleep);
    EXPECT_TRUE(ticket.HasRun());
    clock->Advance(c.sleeps_until - clock->NowMs());
    ASSERT_TRUE(clock->AwaitSleepUntil(c.sleeps_until + kInterval));
    EXPECT_EQ(runs, c.runs_before_sleep + 1);
    ticket.CancelRequest();
  }
}

TEST(RequestSchedulerTest, EmptyTicketAnswersFalse) {
  RequestTicket ticket;
  EXPECT_FALSE(ticket.CancelRequest());
  EXPECT_FALSE(ticket.WasCancelled());
  EXPECT_FALSE(ticket.HasRun());
}

TEST(RequestSchedulerTest, StopWithAFarFutureRequestNeverRunsIt) {
  bool ran = false;
  RequestTicket ticket;
  const auto started = std::chrono::steady_clock::now();
  {
    RequestScheduler scheduler(Log());
    ticket = scheduler.AddRequest([&ran] { ran = true; },
                                  /*delay_ms=*/uint64_t{3600} * 1000, 0);
    scheduler.StopWorker();
    scheduler.StopWorker();
  }
  // Promptness here means "not an hour"; nothing finer is asserted.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::minutes(5));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ticket.HasRun());
}

TEST(RequestSchedulerTest, DestructionWhileWaitingNeverRunsLater) {
  bool ran = false;
  RequestTicket ticket;
  {
    RequestScheduler scheduler(Log());
    Drain(scheduler);  // the worker is up and waiting
    ticket =
        scheduler.AddRequest([&ran] { ran = true; }, uint64_t{3600} * 1000, 0);
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ticket.HasRun());
}

TEST(RequestSchedulerTest, NoDelayRequestRightBeforeDestruction) {
  // Either it ran before the destructor returned, or never.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    RequestTicket ticket;
    {
      RequestScheduler scheduler(Log());
      ticket = scheduler.AddRequest([ran] { *ran = true; }, 0, 0);
    }
    const bool ran_at_return = *ran;
    std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(*ran, ran_at_return);
    EXPECT_EQ(ticket.HasRun(), ran_at_return);
  }
}

TEST(RequestSchedulerTest, AddRequestAfterStopNeverRuns) {
  RequestScheduler scheduler(Log());
  Drain(scheduler);
  scheduler.StopWorker();
  RequestTicket ticket = scheduler.AddRequest([] {}, 0, 0);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(ticket.HasRun());
}

TEST(RequestSchedulerTest, CallbacksMayScheduleMore) {
  RequestScheduler scheduler(Log());
  std::promise<void> inner_ran;
  scheduler.AddRequest(
      [&] { scheduler.AddRequest([&] { inner_ran.set_value(); }, 0, 0); }, 0,
      0);
  EXPECT_EQ(inner_ran.get_future().wait_for(kPatience),
            std::future_status::ready);
}

// Its owner may destroy the scheduler from one of its callbacks (a
// controller torn down by its own pass). The destructor cannot join the
// thread it runs on; the worker must then find nothing freed when the
// callback returns, and a repeating request must not run again, though its
// callback outlasted its interval.
TEST(RequestSchedulerTest, DestroyedFromItsOwnCallback) {
  const int baseline = BaselineThreadCount();
  for (const uint64_t repeat_ms : {uint64_t{0}, uint64_t{10}}) {
    SCOPED_TRACE(repeat_ms);
    auto clock = std::make_shared<ManualSchedulerClock>();
    auto scheduler = std::make_unique<RequestScheduler>(Log(), clock);
    auto runs = std::make_shared<std::atomic<int>>(0);
    // Set when the worker lets go of the request: after it has gone back to
    // the scheduler's state, which is where a freed scheduler would show.
    std::promise<void> released;
    auto guard = std::shared_ptr<void>(
        nullptr, [&released](void*) { released.set_value(); });
    scheduler->AddRequest(
        [&scheduler, &clock, runs, guard] {
          if (++*runs == 1) {
            clock->Advance(20);
            scheduler.reset();
          }
        },
        0, repeat_ms);
    guard.reset();
    ASSERT_EQ(released.get_future().wait_for(kPatience),
              std::future_status::ready);
    EXPECT_EQ(scheduler, nullptr);
    // The worker leaves its loop and its thread ends; one that went on with
    // freed state would show before.
    EXPECT_TRUE(AwaitThreadCount(baseline));
    EXPECT_EQ(*runs, 1);
  }
  // Its thread is joined with other ended workers' at the next stop.
  RequestScheduler(Log()).StopWorker();
}

// Many schedulers with work at once share kMaxBusyWorkers threads; the rest
// wait their turn, and every request runs.
TEST(RequestSchedulerTest, WorkersOfAllSchedulersAreBounded) {
  const int baseline = BaselineThreadCount();
  ASSERT_GT(baseline, 0);
  constexpr int kSchedulers = 3 * static_cast<int>(kMaxBusyWorkers);
  Gate gate;
  std::vector<std::unique_ptr<RequestScheduler>> schedulers;
  for (int i = 0; i < kSchedulers; ++i) {
    schedulers.push_back(std::make_unique<RequestScheduler>(Log()));
    schedulers.back()->AddRequest(gate.Holder(), 0, 0);
  }
  ASSERT_TRUE(gate.AwaitEntered(kMaxBusyWorkers));
  EXPECT_LE(ProcessThreadCount() - baseline, static_cast<int>(kMaxBusyWorkers));
  EXPECT_EQ(gate.entered(), static_cast<int>(kMaxBusyWorkers));
  gate.Open();
  EXPECT_TRUE(gate.AwaitLeft(kSchedulers));
}

// Workers come and go while requests keep arriving, from several threads,
// for schedulers that wait in line: a scheduler's requests still run one at
// a time, and all of them.
TEST(RequestSchedulerTest,
     ASchedulersRequestsNeverOverlapWhileWorkersComeAndGo) {
  constexpr int kSchedulers = 4 * static_cast<int>(kMaxBusyWorkers);
  constexpr int kAdders = 4;
  constexpr int kRounds = 50;
  std::vector<std::unique_ptr<RequestScheduler>> schedulers;
  schedulers.reserve(kSchedulers);
  std::vector<std::atomic<bool>> running(kSchedulers);
  std::atomic<int> overlaps{0};
  std::atomic<int> runs{0};
  for (int i = 0; i < kSchedulers; ++i) {
    schedulers.push_back(std::make_unique<RequestScheduler>(Log()));
  }
  std::vector<std::thread> adders;
  adders.reserve(kAdders);
  for (int adder = 0; adder < kAdders; ++adder) {
    adders.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kSchedulers; ++i) {
          schedulers[i]->AddRequest(
              [&running, &overlaps, &runs, i] {
                if (running[i].exchange(true)) {
                  ++overlaps;
                }
                std::this_thread::yield();
                running[i] = false;
                ++runs;
              },
              0, 0);
        }
      }
    });
  }
  for (std::thread& adder : adders) {
    adder.join();
  }
  for (auto& scheduler : schedulers) {
    Drain(*scheduler);
  }
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(runs, kSchedulers * kAdders * kRounds);
}

// A worker with nothing queued waits kWorkerIdleMs for more and then ends;
// the next request starts another.
TEST(RequestSchedulerTest, IdleWorkerEndsAndTheNextRequestStartsOne) {
  const int baseline = BaselineThreadCount();
  auto clock = std::make_shared<ManualSchedulerClock>();
  RequestScheduler scheduler(Log(), clock);
  Drain(scheduler);
  ASSERT_TRUE(AwaitIdle(*clock));
  EXPECT_EQ(ProcessThreadCount(), baseline + 1);
  clock->Advance(kWorkerIdleMs);
  EXPECT_TRUE(AwaitThreadCount(baseline));
  Drain(scheduler);
}

// Waiting schedulers take the place of idle workers at once rather than
// after their idle time (which never ends here: their clocks stand still).
TEST(RequestSchedulerTest, IdleWorkersMakeWayForWaitingSchedulers) {
  std::vector<std::unique_ptr<RequestScheduler>> idle;
  for (size_t i = 0; i < kMaxBusyWorkers; ++i) {
    auto clock = std::make_shared<ManualSchedulerClock>();
    idle.push_back(std::make_unique<RequestScheduler>(Log(), clock));
    Drain(*idle.back());
    ASSERT_TRUE(AwaitIdle(*clock));
  }
  RequestScheduler waiting(Log());
  Drain(waiting);
}

// A worker asleep until a delayed request is due holds no place meanwhile.
TEST(RequestSchedulerTest, WorkersWaitingForDelayedRequestsStandAside) {
  std::vector<std::unique_ptr<RequestScheduler>> sleeping;
  for (size_t i = 0; i < kMaxBusyWorkers; ++i) {
    sleeping.push_back(std::make_unique<RequestScheduler>(Log()));
    sleeping.back()->AddRequest([] {}, uint64_t{3600} * 1000, 0);
  }
  RequestScheduler other(Log());
  Drain(other);
}

// The end of the process: every worker, whether idle, asleep until a
// delayed request or running, ends, and none starts after.
TEST(StopAllWorkersTest, EndsEveryWorkerAndStartsNoneAfter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto clock = std::make_shared<ManualSchedulerClock>();
        RequestScheduler idle(Log(), clock);
        Drain(idle);
        RequestScheduler asleep(Log());
        asleep.AddRequest([] {}, uint64_t{3600} * 1000, 0);
        RequestScheduler running(Log());
        Gate gate;
        running.AddRequest(gate.Holder(), 0, 0);
        gate.AwaitEntered(1);
        std::thread opener([&gate] {
          std::this_thread::sleep_for(milliseconds(100));
          gate.Open();
        });
        // Generous: only a worker that is never told to stop takes long.
        const bool stopped = StopAllWorkers(MonotonicMilliseconds() + 60000);
        opener.join();
        auto ran = std::make_shared<std::promise<void>>();
        RequestScheduler later(Log());
        later.AddRequest([ran] { ran->set_value(); }, 0, 0);
        idle.AddRequest([ran] { ran->set_value(); }, 0, 0);
        const bool any_ran = ran->get_future().wait_for(milliseconds(200)) ==
                             std::future_status::ready;
        std::fprintf(stderr, "stopped %d, ran after %d\n", stopped, any_ran);
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "stopped 1, ran after 0");
}

// A process that simply exits stops its workers first: a callback in
// progress finishes before the runtime's teardown goes on.
TEST(StopAllWorkersTest, AnExitWithoutItStopsTheWorkersFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RequestScheduler scheduler(Log());
        std::promise<void> started;
        scheduler.AddRequest(
            [&started] {
              started.set_value();
              std::this_thread::sleep_for(milliseconds(200));
              std::fputs("callback finished\n", stderr);
              std::fflush(stderr);
            },
            0, 0);
        started.get_future().wait();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "callback finished");
}

}  // namespace
}  // namespace firebase::scheduler
