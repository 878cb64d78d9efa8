// Plays a scenario against an application-side delivery interface and writes
// the transcript lines of each send's outcome. Driven in steps, so the
// headless host can run it in a loop and a window can run it from timers
// while its message loop goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine_standin/scenario.h"

namespace flutter_standin {

// How the runner reaches the host: the stand-in engine implements this.
class ScenarioApplication {
 public:
  enum class Outcome { kWaiting, kAnswered, kDropped, kUnhandled };

  virtual ~ScenarioApplication() = default;
  // Sends as the application side does; an absent message is a null one.
  // Returns a token for CheckOutcome.
  virtual uint64_t Send(const std::string& channel,
                        const std::optional<std::vector<uint8_t>>& message) = 0;
  // `answer` receives the reply bytes when the outcome is kAnswered.
  virtual Outcome CheckOutcome(uint64_t delivery,
                               std::vector<uint8_t>* answer) = 0;
  // The application asks the host to close.
  virtual void RequestClose() = 0;
  // Nobody will ask for this delivery's outcome again: whatever still comes
  // of it can no longer change the transcript. An application that keeps
  // nothing per delivery has nothing to do.
  virtual void ForgetDelivery(uint64_t delivery) {}
};

class ScenarioRunner {
 public:
  using Clock = std::chrono::steady_clock;
  using LineSink = std::function<void(const std::string& line)>;

  // A responder neither answered nor released within this time is pending.
  static constexpr std::chrono::milliseconds kPendingAfter{5000};
  // How often an undecided outcome is looked at again.
  static constexpr std::chrono::milliseconds kPollInterval{5};

  ScenarioRunner(Scenario scenario, ScenarioApplication* application,
                 LineSink transcript, bool close_when_done);

  // Runs directives until one must wait. Returns the time until the runner
  // wants to run again, or nothing once the scenario is over.
  std::optional<Clock::duration> Advance(Clock::time_point now);

  bool finished() const { return finished_; }

 private:
  void Finish();

  Scenario scenario_;
  ScenarioApplication* application_;
  LineSink transcript_;
  bool close_when_done_;

  size_t next_directive_ = 0;
  bool finished_ = false;
  // What the runner waits for, if anything.
  std::optional<Clock::time_point> sleep_until_;
  struct AwaitedOutcome {
    uint64_t delivery;
    std::string channel;
    Clock::time_point deadline;
  };
  std::optional<AwaitedOutcome> awaited_;
};

}  // namespace flutter_standin
