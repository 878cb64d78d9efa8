// Fuzz target: any text as a scenario for the engine stand-in, parsed and
// played against an application side whose answers the input steers, on a
// clock of the target's own (sleeps cost nothing). Every send must get
// exactly one outcome line, in order, for its own channel, and every
// transcript entry must be one line.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine_standin/scenario.h"
#include "engine_standin/scenario_runner.h"

namespace {

using flutter_standin::Directive;
using flutter_standin::ScenarioApplication;
using flutter_standin::ScenarioRunner;

[[noreturn]] void Fail(const std::string& what) {
  const std::string line = "scenario_fuzzer: " + what + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// The first byte of each message decides its fate; a null or empty message
// is answered with nothing.
class SteeredApplication : public ScenarioApplication {
 public:
  uint64_t Send(const std::string& channel,
                const std::optional<std::vector<uint8_t>>& message) override {
    sends.push_back(channel);
    messages_.push_back(message.value_or(std::vector<uint8_t>()));
    checks_.push_back(0);
    return messages_.size() - 1;
  }
  Outcome CheckOutcome(uint64_t delivery,
                       std::vector<uint8_t>* answer) override {
    const std::vector<uint8_t>& message = messages_.at(delivery);
    const int checks = ++checks_.at(delivery);
    switch (message.empty() ? 0 : message[0] % 5) {
      case 0:
        *answer = message;
        return Outcome::kAnswered;
      case 1:
        return Outcome::kDropped;
      case 2:
        return Outcome::kUnhandled;
      case 3:
        return Outcome::kWaiting;  // until the runner gives up: pending
      default:
        // Answered after a few looks.
        if (checks < 3) {
          return Outcome::kWaiting;
        }
        *answer = message;
        return Outcome::kAnswered;
    }
  }
  void RequestClose() override { ++close_requests; }

  std::vector<std::string> sends;
  int close_requests = 0;

 private:
  std::vector<std::vector<uint8_t>> messages_;
  std::vector<int> checks_;
};

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ostream no_errors(nullptr);
  flutter_standin::Scenario scenario = flutter_standin::ParseScenario(
      std::string_view(reinterpret_cast<const char*>(data), size), no_errors);
  // A crash directive ends the process on purpose.
  scenario.erase(std::remove_if(scenario.begin(), scenario.end(),
                                [](const Directive& directive) {
                                  return directive.kind ==
                                         Directive::Kind::kCrash;
                                }),
                 scenario.end());
  // Sleeps run on this target's clock; one that would take it past a
  // century of nanoseconds is not a fault of the runner's.
  uint64_t sleeping_ms = 0;
  for (const Directive& directive : scenario) {
    sleeping_ms += directive.sleep_ms;
  }
  if (sleeping_ms > uint64_t{1} << 41) {
    return 0;
  }

  SteeredApplication application;
  std::vector<std::string> transcript;
  ScenarioRunner runner(
      std::move(scenario), &application,
      [&transcript](const std::string& line) { transcript.push_back(line); },
      /*close_when_done=*/false);
  ScenarioRunner::Clock::time_point now;
  while (const auto wait = runner.Advance(now)) {
    if (*wait <= ScenarioRunner::Clock::duration::zero()) {
      Fail("the runner asked to run again without waiting");
    }
    now += *wait;
  }
  if (!runner.finished() || application.close_requests > 1) {
    Fail("the run did not end once");
  }

  std::vector<std::string> outcomes;
  for (const std::string& line : transcript) {
    if (line.find('\n') != std::string::npos) {
      Fail("a transcript entry of more than one line");
    }
    for (const char* kind : {"reply ", "noreply ", "pending ", "unhandled "}) {
      if (StartsWith(line, kind)) {
        outcomes.push_back(line.substr(std::string_view(kind).size()));
      }
    }
  }
  if (outcomes.size() != application.sends.size()) {
    Fail("not one outcome per send");
  }
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (!StartsWith(outcomes[i], application.sends[i] + " ") &&
        outcomes[i] != application.sends[i]) {
      Fail("an outcome for another channel");
    }
  }
  return 0;
}
