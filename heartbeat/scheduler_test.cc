#include "heartbeat/scheduler.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/capturing_logger.h"
#include "heartbeat/testing/manual_scheduler_clock.h"

namespace firebase::scheduler {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ManualSchedulerClock;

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
  ASSERT_TRUE(clock->AwaitSleepUntil(std::nullopt));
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
  ASSERT_TRUE(clock->AwaitSleepUntil(std::nullopt));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"100", "200", "300"}));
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
  ASSERT_TRUE(clock->AwaitSleepUntil(std::nullopt));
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
    // Time for a worker that goes on with freed state to show it.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(*runs, 1);
  }
}

}  // namespace
}  // namespace firebase::scheduler
