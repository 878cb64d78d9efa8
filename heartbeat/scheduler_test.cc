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

namespace firebase::scheduler {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Generous: these machines are shared, and nothing here measures speed.
constexpr seconds kPatience(30);

// Collects the order in which callbacks ran.
class RunLog {
 public:
  std::function<void()> Entry(std::string name) {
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
  RequestScheduler scheduler;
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

TEST(RequestSchedulerTest, LaterRequestWithNoDelayOvertakes) {
  RequestScheduler scheduler;
  RunLog log;
  std::promise<void> late_ran;
  scheduler.AddRequest(
      [&] {
        log.Entry("delayed")();
        late_ran.set_value();
      },
      500, 0);
  scheduler.AddRequest(log.Entry("immediate"), 0, 0);
  ASSERT_EQ(late_ran.get_future().wait_for(kPatience),
            std::future_status::ready);
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"immediate", "delayed"}));
}

TEST(RequestSchedulerTest, DueTimeOrder) {
  RequestScheduler scheduler;
  RunLog log;
  std::promise<void> last_ran;
  scheduler.AddRequest(
      [&] {
        log.Entry("300")();
        last_ran.set_value();
      },
      300, 0);
  scheduler.AddRequest(log.Entry("100"), 100, 0);
  scheduler.AddRequest(log.Entry("200"), 200, 0);
  ASSERT_EQ(last_ran.get_future().wait_for(kPatience),
            std::future_status::ready);
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"100", "200", "300"}));
}

TEST(RequestSchedulerTest, CancellingAQueuedOneShot) {
  RequestScheduler scheduler;
  bool ran = false;
  RequestTicket ticket = scheduler.AddRequest([&ran] { ran = true; }, 200, 0);
  EXPECT_TRUE(ticket.CancelRequest());
  EXPECT_FALSE(ticket.CancelRequest());
  EXPECT_TRUE(ticket.WasCancelled());
  // Past its due time the cancelled request is discarded unrun.
  std::this_thread::sleep_for(milliseconds(300));
  Drain(scheduler);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ticket.HasRun());
}

TEST(RequestSchedulerTest, CancellingAfterARun) {
  RequestScheduler scheduler;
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
  EXPECT_TRUE(repeating.CancelRequest());
  const int runs_at_cancel = runs;
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(runs, runs_at_cancel);
}

TEST(RequestSchedulerTest, RepeatingRequestRunsAgain) {
  RequestScheduler scheduler;
  std::promise<void> third_run;
  std::atomic<int> runs{0};
  RequestTicket ticket = scheduler.AddRequest(
      [&] {
        if (++runs == 3) {
          third_run.set_value();
        }
      },
      0, 10);
  ASSERT_EQ(third_run.get_future().wait_for(kPatience),
            std::future_status::ready);
  EXPECT_TRUE(ticket.HasRun());
  ticket.CancelRequest();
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
    RequestScheduler scheduler;
    ticket = scheduler.AddRequest([&ran] { ran = true; },
                                  /*delay_ms=*/3600 * 1000, 0);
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
    RequestScheduler scheduler;
    Drain(scheduler);  // the worker is up and waiting
    ticket = scheduler.AddRequest([&ran] { ran = true; }, 3600 * 1000, 0);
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
      RequestScheduler scheduler;
      ticket = scheduler.AddRequest([ran] { *ran = true; }, 0, 0);
    }
    const bool ran_at_return = *ran;
    std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(*ran, ran_at_return);
    EXPECT_EQ(ticket.HasRun(), ran_at_return);
  }
}

TEST(RequestSchedulerTest, AddRequestAfterStopNeverRuns) {
  RequestScheduler scheduler;
  Drain(scheduler);
  scheduler.StopWorker();
  RequestTicket ticket = scheduler.AddRequest([] {}, 0, 0);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(ticket.HasRun());
}

TEST(RequestSchedulerTest, CallbacksMayScheduleMore) {
  RequestScheduler scheduler;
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
// callback returns, and a repeating request must not run again.
TEST(RequestSchedulerTest, DestroyedFromItsOwnCallback) {
  for (const uint64_t repeat_ms : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(repeat_ms);
    auto scheduler = std::make_unique<RequestScheduler>();
    auto runs = std::make_shared<std::atomic<int>>(0);
    // Set when the worker lets go of the request: after it has gone back to
    // the scheduler's state, which is where a freed scheduler would show.
    std::promise<void> released;
    auto guard = std::shared_ptr<void>(
        nullptr, [&released](void*) { released.set_value(); });
    scheduler->AddRequest(
        [&scheduler, runs, guard] {
          if (++*runs == 1) {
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
