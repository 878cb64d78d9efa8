/*
 * Drives BinaryMessengerImpl against a headless engine from flutter_standin, which records message
 * outcomes, installed channel callbacks, messenger reference counts and per-function call counts.
 * Each test gets a fresh engine and messenger from SetUp. Deliver pushes an application message
 * through the installed callback and returns an id, and OutcomeOf then reports whether that
 * message was answered, dropped, unhandled or still waiting. The tests cover the answer-once rule
 * of responders, answers from other threads and after shutdown, the lifetime of reply holders, and
 * handlers that change their own channel or throw.
 */
#include "embedding/binary_messenger_impl.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/stderr_capture.h"
#include "encoding/message_channel.h"
#include "engine_standin/standin_testing.h"

namespace flutter {
namespace {

using flutter_standin::Outcome;
using vellmaris::testing::StderrCapture;

// The exact text ResponseSender writes on a repeated answer, including the newline seen in the
// captured stream.
constexpr char kDuplicate[] =
    "Error: Response can be set only once. Ignoring duplicate response.\n";

class BinaryMessengerImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Swallows the transcript during the test. TearDown resets the sink to null.
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    engine_ = flutter_standin::CreateHeadlessEngine({});
    messenger_handle_ = FlutterDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<BinaryMessengerImpl>(messenger_handle_);
  }
  // The engine goes first so that it stops delivering messages before the messenger that borrows
  // its handle is destroyed.
  void TearDown() override {
    DestroyEngine();
    messenger_.reset();
    flutter_standin::SetTranscriptSink(nullptr);
  }
  // Nulls engine_ so that TearDown does nothing more after a test has already shut the engine
  // down.
  void DestroyEngine() {
    if (engine_ != nullptr) {
      FlutterDesktopEngineDestroy(engine_);
      engine_ = nullptr;
    }
  }

  uint64_t Deliver(const std::string& channel, std::vector<uint8_t> bytes) {
    return flutter_standin::SendFromApplication(engine_, channel,
                                                std::move(bytes));
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopMessengerRef messenger_handle_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

// The first answer {1} wins. The second finds the handle cleared and only prints kDuplicate.
TEST_F(BinaryMessengerImplTest, RespondsExactlyOnce) {
  messenger_->SetChannelHandler("twice", [](const uint8_t* bytes, size_t count,
                                            const ReplyCallback& reply) {
    const uint8_t first[] = {1};
    const uint8_t second[] = {2};
    reply(first, 1);
    reply(second, 1);
  });
  // The handler runs inside Deliver, so capture must start before the delivery.
  StderrCapture capture;
  const uint64_t delivery = Deliver("twice", {0x00});
  EXPECT_EQ(capture.Take(), kDuplicate);
  std::vector<uint8_t> answer;
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery, &answer),
            Outcome::kAnswered);
  EXPECT_EQ(answer, std::vector<uint8_t>{1});
}

TEST_F(BinaryMessengerImplTest, CopiesOfAResponderEachAnswerOnce) {
  // Each copy has its own response handle: the second copy's answer is not a
  // duplicate for that copy, and the engine library sees it as a second
  // response to the same message.
  std::optional<ReplyCallback> kept;
  messenger_->SetChannelHandler(
      "copied", [&kept](const uint8_t*, size_t, const ReplyCallback& reply) {
        kept = reply;
        const uint8_t answer[] = {7};
        reply(answer, 1);
      });
  Deliver("copied", {0x00});
  StderrCapture capture;
  const uint8_t late[] = {8};
  (*kept)(late, 1);
  // Only the absence of the duplicate warning is checked here.
  EXPECT_EQ(capture.Take().find(kDuplicate), std::string::npos);
}

// A responder destroyed without answering leaves the message dropped. Its shared
// MessengerReference releases the AddRef taken for it, so the count returns to the starting value.
TEST_F(BinaryMessengerImplTest, DroppedResponderReleasesTheMessenger) {
  const int32_t references =
      flutter_standin::MessengerReferences(messenger_handle_);
  messenger_->SetChannelHandler(
      "silent", [](const uint8_t*, size_t, const ReplyCallback&) {});
  const uint64_t delivery = Deliver("silent", {0x00});
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery), Outcome::kDropped);
  EXPECT_EQ(flutter_standin::MessengerReferences(messenger_handle_),
            references);
}

// While the responder is kept, the message stays open as kWaiting. The answer comes from another
// thread, where ResponseSender takes the messenger lock before sending.
TEST_F(BinaryMessengerImplTest, HeldResponderKeepsTheMessageOpenAcrossThreads) {
  std::optional<ReplyCallback> kept;
  messenger_->SetChannelHandler(
      "later", [&kept](const uint8_t*, size_t, ReplyCallback reply) {
        kept = std::move(reply);
      });
  const uint64_t delivery = Deliver("later", {0x00});
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery), Outcome::kWaiting);

  std::thread([&kept] {
    const uint8_t answer[] = {0x2A};
    (*kept)(answer, 1);
  }).join();
  std::vector<uint8_t> answer;
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery, &answer),
            Outcome::kAnswered);
  EXPECT_EQ(answer, std::vector<uint8_t>{0x2A});
}

// After shutdown, the availability test fails before the duplicate check. So neither call prints
// anything, and SendResponse is never reached.
TEST_F(BinaryMessengerImplTest, ResponseAfterEngineShutdownIsDroppedSilently) {
  std::optional<ReplyCallback> kept;
  messenger_->SetChannelHandler(
      "late", [&kept](const uint8_t*, size_t, ReplyCallback reply) {
        kept = std::move(reply);
      });
  Deliver("late", {0x00});
  // Clears the counts so that only calls made after shutdown are counted.
  flutter_standin::ResetCallCounts();
  DestroyEngine();

  StderrCapture capture;
  const uint8_t answer[] = {1};
  (*kept)(answer, 1);
  (*kept)(answer, 1);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(flutter_standin::CallCount("MessengerSendResponse"), 0);
  // The responder's reference kept the messenger object alive until now.
  kept.reset();
}

// A null reply takes the plain FlutterDesktopMessengerSend path, so the library records no wanted
// reply.
TEST_F(BinaryMessengerImplTest, SendWithoutReplyRegistersNoReply) {
  const uint8_t message[] = {1, 2};
  messenger_->Send("out", message, sizeof(message), nullptr);
  const auto sent = flutter_standin::TakeSentMessages(engine_);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].wants_reply);
  EXPECT_EQ(sent[0].message, (std::vector<uint8_t>{1, 2}));
}

// ForwardReply frees the holder after its one call. The second AnswerPendingReplies therefore
// finds nothing pending, and the first payload {9, 9} stays.
TEST_F(BinaryMessengerImplTest, ReplyRunsOnceWithTheAnswer) {
  int calls = 0;
  std::vector<uint8_t> received;
  messenger_->Send("out", nullptr, 0, [&](const uint8_t* bytes, size_t count) {
    ++calls;
    received.assign(bytes, bytes + count);
  });
  flutter_standin::AnswerPendingReplies(engine_, {9, 9});
  flutter_standin::AnswerPendingReplies(engine_, {1});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(received, (std::vector<uint8_t>{9, 9}));
}

// When SendWithReply is refused, the holder is never released, so it frees the callback and its
// captured token at once. The count of 1 proves this. With nothing registered, later answers reach
// no callback.
TEST_F(BinaryMessengerImplTest, RefusedSendFreesTheReplyAtOnce) {
  auto token = std::make_shared<int>(0);
  bool called = false;
  flutter_standin::SetRefuseSends(engine_, true);
  messenger_->Send("out", nullptr, 0,
                   [token, &called](const uint8_t*, size_t) { called = true; });
  EXPECT_EQ(token.use_count(), 1) << "the reply holder was not freed";
  flutter_standin::SetRefuseSends(engine_, false);
  flutter_standin::AnswerPendingReplies(engine_, {1});
  EXPECT_FALSE(called);
}

// Replacing a handler writes into the same map node, so the engine library gets the same user data
// back in one SetCallback call, and the new handler receives the next delivery.
TEST_F(BinaryMessengerImplTest, ReplacingAHandlerReusesItsEntry) {
  messenger_->SetChannelHandler(
      "c", [](const uint8_t*, size_t, const ReplyCallback&) {});
  const auto first = flutter_standin::ChannelCallbackOf(messenger_handle_, "c");
  flutter_standin::ResetCallCounts();
  int second_handler_calls = 0;
  messenger_->SetChannelHandler(
      "c", [&](const uint8_t*, size_t, const ReplyCallback&) {
        ++second_handler_calls;
      });
  const auto second =
      flutter_standin::ChannelCallbackOf(messenger_handle_, "c");
  EXPECT_EQ(flutter_standin::CallCount("MessengerSetCallback"), 1);
  ASSERT_TRUE(second.installed);
  EXPECT_EQ(second.user_data, first.user_data);
  Deliver("c", {0});
  EXPECT_EQ(second_handler_calls, 1);
}

// Removal always clears the engine callback, even for a channel that never had a handler. "never"
// still costs exactly one SetCallback call.
TEST_F(BinaryMessengerImplTest, RemovingClearsTheEngineCallbackEvenIfNeverSet) {
  messenger_->SetChannelHandler(
      "c", [](const uint8_t*, size_t, const ReplyCallback&) {});
  messenger_->SetChannelHandler("c", nullptr);
  EXPECT_FALSE(
      flutter_standin::ChannelCallbackOf(messenger_handle_, "c").installed);
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, Deliver("c", {0})),
            Outcome::kUnhandled);

  flutter_standin::ResetCallCounts();
  messenger_->SetChannelHandler("never", nullptr);
  EXPECT_EQ(flutter_standin::CallCount("MessengerSetCallback"), 1);
}

// Handlers are keyed by the exact channel string, so "Channel" finds no callback.
TEST_F(BinaryMessengerImplTest, ChannelNamesAreCaseSensitive) {
  int lower = 0;
  messenger_->SetChannelHandler(
      "channel",
      [&lower](const uint8_t*, size_t, const ReplyCallback&) { ++lower; });
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, Deliver("Channel", {0})),
            Outcome::kUnhandled);
  EXPECT_EQ(lower, 0);
}

// A handler may take its own channel away while it runs; it must still be
// alive (captures and all) until it returns.
TEST_F(BinaryMessengerImplTest, HandlerMayRemoveOrReplaceItsOwnChannel) {
  enum class Change { kRemove, kReplace, kRemoveThroughChannel };
  for (const Change change :
       {Change::kRemove, Change::kReplace, Change::kRemoveThroughChannel}) {
    SCOPED_TRACE(static_cast<int>(change));
    int replacement_calls = 0;
    // Runs during delivery, through one of the three removal or replacement paths chosen by
    // change.
    auto change_channel = [&, change] {
      switch (change) {
        case Change::kRemove:
          messenger_->SetChannelHandler("self", nullptr);
          break;
        case Change::kReplace:
          messenger_->SetChannelHandler(
              "self", [&](const uint8_t*, size_t, const ReplyCallback&) {
                ++replacement_calls;
              });
          break;
        case Change::kRemoveThroughChannel:
          MessageChannel<EncodableValue>(messenger_.get(), "self",
                                         &StandardMessageCodec::InstanceFor())
              .SetHandler(nullptr);
          break;
      }
    };
    // Large enough to live on the heap with the handler's captures.
    std::string seen;
    // If removal freed the handler while it ran, reading text would use freed memory.
    // ForwardIncomingMessage holds its own shared_ptr copy, and the check on seen confirms the
    // captures survived.
    auto handler = [change_channel, &seen, text = std::string(100, 'k')](
                       const uint8_t*, size_t, const ReplyCallback& reply) {
      change_channel();
      seen = text;
      const uint8_t answer[] = {1};
      reply(answer, 1);
    };
    // Here the handler sits behind a MessageChannel decoding with StandardMessageCodec. Its byte
    // reply is adapted to answer with an empty EncodableValue.
    if (change == Change::kRemoveThroughChannel) {
      MessageChannel<EncodableValue>(messenger_.get(), "self",
                                     &StandardMessageCodec::InstanceFor())
          .SetHandler([handler](const EncodableValue&, const auto& reply) {
            handler(nullptr, 0, [&reply](const uint8_t*, size_t) {
              reply(EncodableValue());
            });
          });
    } else {
      messenger_->SetChannelHandler("self", handler);
    }

    const uint64_t delivery = Deliver("self", {0x00});
    EXPECT_EQ(seen, std::string(100, 'k'));
    EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery),
              Outcome::kAnswered);
    // A second delivery shows the change took effect: either the replacement counts it, or the
    // channel is unhandled.
    const Outcome next =
        flutter_standin::OutcomeOf(engine_, Deliver("self", {0}));
    if (change == Change::kReplace) {
      EXPECT_EQ(replacement_calls, 1);
    } else {
      EXPECT_EQ(next, Outcome::kUnhandled);
    }
    // Leaves "self" without a handler for the next iteration.
    messenger_->SetChannelHandler("self", nullptr);
  }
}

// GuardCallback catches the exception and writes a line containing its message to stderr. The
// responder is then destroyed unanswered, so the message ends up dropped.
TEST_F(BinaryMessengerImplTest, HandlerExceptionsStayInsideTheCallback) {
  messenger_->SetChannelHandler(
      "throws", [](const uint8_t*, size_t, const ReplyCallback&) {
        throw std::runtime_error("boom");
      });
  StderrCapture capture;
  const uint64_t delivery = Deliver("throws", {0});
  EXPECT_NE(capture.Take().find("boom"), std::string::npos);
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery), Outcome::kDropped);
}

}  // namespace
}  // namespace flutter
