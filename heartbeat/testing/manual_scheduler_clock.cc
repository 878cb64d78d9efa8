/*
 * Keeps a clock that moves only through Advance, and records which semaphore the worker sleeps on
 * and until when. WaitForWake publishes that sleep under the mutex and notifies the condition
 * variable. Advance posts the semaphore once the due time is reached. AwaitSleepUntil waits on the
 * same condition variable until the published sleep matches what the test expects.
 */
#include "heartbeat/testing/manual_scheduler_clock.h"

#include <string>

namespace firebase::scheduler::testing {

uint64_t ManualSchedulerClock::NowMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_ms_;
}

void ManualSchedulerClock::WaitForWake(Semaphore& wake,
                                       std::optional<uint64_t> due_ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A due time already reached needs no sleep: with due 100 and now 100 it returns at once, and
    // nothing is published.
    if (due_ms && *due_ms <= now_ms_) {
      return;
    }
    sleeping_on_ = &wake;
    sleeping_until_ = due_ms;
    // Cleared for each sleep, so Advance posts at most once per sleep.
    woken_ = false;
  }
  // Notifies after the lock is released, so a waiting AwaitSleepUntil can take the mutex and see
  // the new sleep.
  changed_.notify_all();
  // Ends with a post: the scheduler's own, or Advance's once the due time
  // is reached.
  wake.Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeping_on_ = nullptr;
  }
  changed_.notify_all();
}

void ManualSchedulerClock::Advance(uint64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ms_ += milliseconds;
  // A sleep with no due time waits only for a post, so Advance never wakes it.
  if (sleeping_on_ != nullptr && !woken_ && sleeping_until_ &&
      *sleeping_until_ <= now_ms_) {
    woken_ = true;
    sleeping_on_->Post();
  }
}

namespace {

std::string Until(std::optional<uint64_t> due_ms) {
  return due_ms ? "until " + std::to_string(*due_ms) : "for a post";
}

}  // namespace

::testing::AssertionResult ManualSchedulerClock::AwaitSleepUntil(
    std::optional<uint64_t> due_ms, std::chrono::seconds patience) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (changed_.wait_for(lock, patience, [&] {
        // An already woken sleep does not match, and an empty due_ms matches only a sleep that
        // waits for a post.
        return sleeping_on_ != nullptr && !woken_ && sleeping_until_ == due_ms;
      })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "at " << now_ms_ << " the worker "
         << (sleeping_on_ == nullptr || woken_
                 ? std::string("is not asleep")
                 : "sleeps " + Until(sleeping_until_))
         << ", not " << Until(due_ms);
}

}  // namespace firebase::scheduler::testing
