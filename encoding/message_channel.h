// A value-level face for one named channel: incoming bytes are decoded with a
// codec and handed to a handler, whose reply value is encoded and sent back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/whole_line.h"
#include "embedding/binary_messenger.h"
#include "encoding/standard_codec.h"

namespace flutter {

template <typename T>
class MessageChannel {
 public:
  using ValueReplyCallback = std::function<void(const T& reply)>;
  using ValueHandler =
      std::function<void(const T& message, const ValueReplyCallback& reply)>;

  // Neither the messenger nor the codec is owned; codecs are process-wide.
  MessageChannel(BinaryMessenger* messenger, std::string name,
                 const MessageCodec<T>* codec)
      : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

  // The installed handler carries its own copies of what it needs, so the
  // channel object may be destroyed right after this returns. An empty
  // handler removes the channel's handler.
  void SetHandler(ValueHandler handler) const {
    if (!handler) {
      messenger_->SetChannelHandler(name_, nullptr);
      return;
    }
    messenger_->SetChannelHandler(
        name_, [handler = std::move(handler), codec = codec_, name = name_](
                   const uint8_t* bytes, size_t count, ReplyCallback reply) {
          T message;
          if (!codec->DecodeTo(bytes, count, &message)) {
            vellmaris::WriteWholeLine(
                stderr, "Unable to decode message on channel " + name);
            reply(nullptr, 0);
            return;
          }
          ValueReplyCallback value_reply =
              [codec, reply = std::move(reply)](const T& value) {
                std::vector<uint8_t> encoded;
                codec->EncodeTo(value, &encoded);
                reply(encoded.data(), encoded.size());
              };
          handler(message, value_reply);
        });
  }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MessageCodec<T>* codec_;
};

}  // namespace flutter
