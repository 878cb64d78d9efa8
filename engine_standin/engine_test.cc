// The stand-in engine's bookkeeping of what it delivered: outcomes per
// message, and nothing kept once an outcome has been reported.
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/stderr_capture.h"
#include "embedding/binary_messenger_impl.h"
#include "engine_standin/scenario_runner.h"
#include "engine_standin/standin_testing.h"

namespace flutter_standin {
namespace {

class StandinEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTranscriptSink([](const std::string&) {});
    engine_ = CreateHeadlessEngine({});
    messenger_ = std::make_unique<flutter::BinaryMessengerImpl>(
        FlutterDesktopEngineGetMessenger(engine_));
    // Keeps every responder, by channel, until the test lets go of it.
    messenger_->SetChannelHandler("held",
                                  [this](const uint8_t* bytes, size_t count,
                                         flutter::ReplyCallback reply) {
                                    held_[bytes[0]] = std::move(reply);
                                  });
    messenger_->SetChannelHandler(
        "echo",
        [](const uint8_t* bytes, size_t count,
           const flutter::ReplyCallback& reply) { reply(bytes, count); });
    messenger_->SetChannelHandler(
        "drop", [](const uint8_t*, size_t, const flutter::ReplyCallback&) {});
  }
  void TearDown() override {
    held_.clear();
    FlutterDesktopEngineDestroy(engine_);
    messenger_.reset();
    SetTranscriptSink(nullptr);
  }

  uint64_t Send(const std::string& channel, uint8_t byte) {
    return SendFromApplication(engine_, channel, std::vector<uint8_t>{byte});
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<flutter::BinaryMessengerImpl> messenger_;
  std::map<uint8_t, flutter::ReplyCallback> held_;
};

// Letting go of one message's responder says nothing about another's.
TEST_F(StandinEngineTest, EachDeliveryIsTrackedByItself) {
  const uint64_t first = Send("held", 1);
  const uint64_t second = Send("held", 2);
  const uint64_t third = Send("held", 3);
  held_.erase(2);
  EXPECT_EQ(OutcomeOf(engine_, third), Outcome::kWaiting);
  EXPECT_EQ(OutcomeOf(engine_, first), Outcome::kWaiting);
  EXPECT_EQ(OutcomeOf(engine_, second), Outcome::kDropped);

  const uint8_t answer[] = {0x2A};
  held_[1](answer, 1);
  std::vector<uint8_t> received;
  EXPECT_EQ(OutcomeOf(engine_, first, &received), Outcome::kAnswered);
  EXPECT_EQ(received, std::vector<uint8_t>{0x2A});
  EXPECT_EQ(OutcomeOf(engine_, third), Outcome::kWaiting);
  held_.erase(3);
  EXPECT_EQ(OutcomeOf(engine_, third), Outcome::kDropped);
}

TEST_F(StandinEngineTest, ReportedDeliveriesAreForgotten) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    const uint64_t echoed = Send("echo", 1);
    const uint64_t dropped = Send("drop", 2);
    const uint64_t unhandled = Send("nobody", 3);
    const uint64_t answered_later = Send("held", 4);
    const uint8_t answer[] = {4};
    held_[4](answer, 1);
    held_.erase(4);
    ASSERT_EQ(OutcomeOf(engine_, echoed), Outcome::kAnswered);
    ASSERT_EQ(OutcomeOf(engine_, dropped), Outcome::kDropped);
    ASSERT_EQ(OutcomeOf(engine_, unhandled), Outcome::kUnhandled);
    ASSERT_EQ(OutcomeOf(engine_, answered_later), Outcome::kAnswered);
  }
  // One still held: the only thing kept.
  Send("held", 5);
  const Remembered remembered = RememberedDeliveries(engine_);
  EXPECT_EQ(remembered.deliveries, 1u);
  EXPECT_EQ(remembered.open_responses, 1u);
  // Dropped unreported: its response handle goes, the delivery waits to be
  // reported.
  held_.erase(5);
  EXPECT_EQ(RememberedDeliveries(engine_).open_responses, 0u);
}

// Once the transcript says "pending", nothing that happens to the message
// can change the transcript any more: the engine keeps it only while the host
// still holds its response handle, and a late answer or letting go of the
// handle drops it, without a complaint.
TEST_F(StandinEngineTest, PendingDeliveriesAreReleased) {
  std::ostringstream errors;
  std::vector<std::string> transcript;
  ScenarioRunner runner(
      ParseScenario("send held 01\nsend held 02\n", errors),
      &ApplicationOf(engine_),
      [&](const std::string& line) { transcript.push_back(line); },
      /*close_when_done=*/false);
  const auto start = ScenarioRunner::Clock::now();
  const auto later = start + ScenarioRunner::kPendingAfter;
  ASSERT_TRUE(runner.Advance(start).has_value());
  ASSERT_TRUE(runner.Advance(later).has_value());
  EXPECT_FALSE(runner.Advance(later + ScenarioRunner::kPendingAfter));
  EXPECT_EQ(transcript,
            (std::vector<std::string>{"pending held", "pending held"}));

  Remembered remembered = RememberedDeliveries(engine_);
  EXPECT_EQ(remembered.deliveries, 2u);
  EXPECT_EQ(remembered.open_responses, 2u);

  vellmaris::testing::StderrCapture capture;
  const uint8_t answer[] = {0x2A};
  held_[1](answer, 1);
  held_.erase(2);
  EXPECT_EQ(capture.Take(), "");
  remembered = RememberedDeliveries(engine_);
  EXPECT_EQ(remembered.deliveries, 0u);
  EXPECT_EQ(remembered.open_responses, 0u);
}

}  // namespace
}  // namespace flutter_standin
