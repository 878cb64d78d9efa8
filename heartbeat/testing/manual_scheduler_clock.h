// Test support: a scheduler clock that moves only when the test says so, and
// shows when the worker has gone to sleep and until when, so that tests of
// timing neither sleep nor depend on the machine's speed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "heartbeat/scheduler_clock.h"

namespace firebase::scheduler::testing {

class ManualSchedulerClock final : public SchedulerClock {
 public:
  uint64_t NowMs() override;
  void WaitForWake(Semaphore& wake, std::optional<uint64_t> due_ms) override;

  // Moves the time on; a worker asleep until a time now reached wakes. May
  // be called from a scheduled callback, as the time that callback takes.
  void Advance(uint64_t milliseconds);

  // Blocks until the worker sleeps until `due_ms` (none: until the next
  // post); fails, saying how it sleeps, when it has not within `patience`.
  // A sleep that began before the call counts: await a state that differs
  // from the one before the request or Advance that leads to it.
  ::testing::AssertionResult AwaitSleepUntil(
      std::optional<uint64_t> due_ms,
      std::chrono::seconds patience = std::chrono::seconds(30));

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t now_ms_ = 0;
  // Set while the worker sleeps.
  Semaphore* sleeping_on_ = nullptr;
  std::optional<uint64_t> sleeping_until_;
  bool woken_ = false;
};

}  // namespace firebase::scheduler::testing
