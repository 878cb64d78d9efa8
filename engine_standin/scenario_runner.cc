/*
 * Plays a parsed scenario one directive at a time against a ScenarioApplication and writes one
 * transcript line per send once its outcome is known. Advance keeps two kinds of wait state, a
 * sleep deadline and an awaited delivery. It hands control back to the caller whenever either is
 * not yet due. Finish clears both, so a finished runner's Advance returns nothing at once.
 */
#include "engine_standin/scenario_runner.h"

#include <algorithm>

#include "base/hex.h"
#include "engine_standin/internal/crash.h"

namespace flutter_standin {

// The application is held by a raw pointer and called on every Advance, so it must stay valid
// while the runner is advanced.
ScenarioRunner::ScenarioRunner(Scenario scenario,
                               ScenarioApplication* application,
                               LineSink transcript, bool close_when_done)
    : scenario_(std::move(scenario)),
      application_(application),
      transcript_(std::move(transcript)),
      close_when_done_(close_when_done) {}

std::optional<ScenarioRunner::Clock::duration> ScenarioRunner::Advance(
    Clock::time_point now) {
  // Each pass first settles what is being waited for, then starts the next directive. One `now`
  // serves the whole call, so a send's deadline counts from the time the caller passed in.
  while (!finished_) {
    if (sleep_until_) {
      if (now < *sleep_until_) {
        return *sleep_until_ - now;
      }
      sleep_until_.reset();
    }
    if (awaited_) {
      std::vector<uint8_t> answer;
      switch (application_->CheckOutcome(awaited_->delivery, &answer)) {
        case ScenarioApplication::Outcome::kAnswered:
          // An empty answer is written as "-", as in "reply empty -".
          transcript_("reply " + awaited_->channel + " " +
                      (answer.empty() ? "-" : vellmaris::ToHex(answer)));
          break;
        case ScenarioApplication::Outcome::kDropped:
          transcript_("noreply " + awaited_->channel);
          break;
        case ScenarioApplication::Outcome::kUnhandled:
          transcript_("unhandled " + awaited_->channel);
          break;
        case ScenarioApplication::Outcome::kWaiting:
          // Looks again in at most 5 ms, or sooner if the deadline is nearer. Once `now` reaches
          // the deadline, the send is written as pending, the application is told to forget it,
          // and the scenario goes on.
          if (now < awaited_->deadline) {
            return std::min<Clock::duration>(kPollInterval,
                                             awaited_->deadline - now);
          }
          transcript_("pending " + awaited_->channel);
          application_->ForgetDelivery(awaited_->delivery);
          break;
      }
      awaited_.reset();
    }
    if (next_directive_ == scenario_.size()) {
      if (close_when_done_) {
        application_->RequestClose();
      }
      Finish();
      break;
    }
    // The index moves on before the directive runs, so a close or crash is never started again by
    // a later Advance.
    const Directive& directive = scenario_[next_directive_++];
    switch (directive.kind) {
      case Directive::Kind::kSend:
        awaited_ = AwaitedOutcome{
            application_->Send(directive.channel, directive.message),
            directive.channel, now + kPendingAfter};
        break;
      case Directive::Kind::kSleep:
        sleep_until_ = now + std::chrono::milliseconds(directive.sleep_ms);
        break;
      // Finishing ends the loop, so directives after a close never run, whatever close_when_done
      // says.
      case Directive::Kind::kClose:
        application_->RequestClose();
        Finish();
        break;
      case Directive::Kind::kCrash:
        // Returns only after starting a thread that crashes.
        Crash(directive.crash);
        break;
    }
  }
  return std::nullopt;
}

void ScenarioRunner::Finish() {
  finished_ = true;
  sleep_until_.reset();
  awaited_.reset();
}

}  // namespace flutter_standin
