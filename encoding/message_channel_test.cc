/*
 * Tests MessageChannel from the receiving side: FakeMessenger keeps the handler each channel
 * installs, and Deliver feeds that handler raw bytes and captures whatever it replies. Each test
 * builds a channel over a StandardMessageCodec, installs a handler, delivers encoded bytes, then
 * checks the decoded value, the reply bytes, removal by a null handler, or the handling of a
 * message the serializer cannot read.
 */
#include "encoding/message_channel.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/stderr_capture.h"

namespace flutter {
namespace {

using vellmaris::testing::StderrCapture;

// Keeps handlers in a table and lets the test play the application side.
class FakeMessenger : public BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* bytes, size_t count,
            ReplyCallback reply) const override {}
  void SetChannelHandler(const std::string& channel,
                         ChannelHandler handler) override {
    // A null handler erases the entry, so HasHandler turns false.
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  bool HasHandler(const std::string& channel) const {
    return handlers_.count(channel) > 0;
  }

  // The answer, or nothing when the handler did not reply.
  std::optional<std::vector<uint8_t>> Deliver(
      const std::string& channel, const std::vector<uint8_t>& message) {
    // Stays empty unless the reply callback runs before the handler returns, because the callback
    // holds `answer` by reference; at() throws when the channel has no handler.
    std::optional<std::vector<uint8_t>> answer;
    handlers_.at(channel)(message.data(), message.size(),
                          [&answer](const uint8_t* bytes, size_t count) {
                            answer.emplace(bytes, bytes + count);
                          });
    return answer;
  }

 private:
  std::map<std::string, ChannelHandler> handlers_;
};

class ThrowingSerializer : public StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* reader) const override {
    // The undecodable-message test sends this type byte as a list element; every other type falls
    // through to the standard reads.
    if (type == 129) {
      throw std::runtime_error("not a record");
    }
    return StandardCodecSerializer::ReadValueOfType(type, reader);
  }
};

TEST(MessageChannelTest, DecodesHandlesAndEncodesTheReply) {
  FakeMessenger messenger;
  std::optional<EncodableValue> received;
  {
    // The channel object may go away right after installing its handler.
    MessageChannel<EncodableValue> channel(
        &messenger, "echo", &StandardMessageCodec::InstanceFor());
    channel.SetHandler(
        [&received](const EncodableValue& message, const auto& reply) {
          received = message;
          reply(EncodableValue());
        });
  }
  // Type byte 3 is Int32, followed by 7 little-endian; the null reply encodes as the single byte
  // 0.
  const auto answer = messenger.Deliver("echo", {0x03, 0x07, 0, 0, 0});
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->Get<int32_t>(), 7);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::vector<uint8_t>{0x00});
}

TEST(MessageChannelTest, HandlerThatNeverRepliesLeavesMessageUnanswered) {
  FakeMessenger messenger;
  MessageChannel<EncodableValue>(&messenger, "silent",
                                 &StandardMessageCodec::InstanceFor())
      .SetHandler([](const EncodableValue&, const auto&) {});
  // Byte 0 decodes as null, but the handler never calls reply.
  EXPECT_FALSE(messenger.Deliver("silent", {0x00}).has_value());
}

TEST(MessageChannelTest, EmptyHandlerRemovesTheChannel) {
  FakeMessenger messenger;
  MessageChannel<EncodableValue> channel(&messenger, "c",
                                         &StandardMessageCodec::InstanceFor());
  channel.SetHandler([](const EncodableValue&, const auto&) {});
  ASSERT_TRUE(messenger.HasHandler("c"));
  channel.SetHandler(nullptr);
  EXPECT_FALSE(messenger.HasHandler("c"));
}

TEST(MessageChannelTest, UndecodableMessageGetsAnEmptyAnswer) {
  // Static because InstanceFor caches a codec keyed by this pointer for the whole process.
  static const ThrowingSerializer serializer;
  FakeMessenger messenger;
  bool handler_called = false;
  MessageChannel<EncodableValue>(
      &messenger, "records", &StandardMessageCodec::InstanceFor(&serializer))
      .SetHandler([&handler_called](const EncodableValue&, const auto&) {
        handler_called = true;
      });
  StderrCapture capture;
  // List of one element whose type byte 129 throws, so decoding fails: the handler is skipped, a
  // line goes to stderr, and the reply is empty.
  const auto answer = messenger.Deliver("records", {0x0C, 0x01, 129});
  EXPECT_EQ(capture.Take(), "Unable to decode message on channel records\n");
  EXPECT_FALSE(handler_called);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->empty());
}

}  // namespace
}  // namespace flutter
