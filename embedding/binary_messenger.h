// The byte-message interface under every platform channel. It does not
// interpret the bytes; encoding belongs to the codec and the channel layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// Answers a message, or receives the answer to one. The pointer may be null
// with a count of 0.
using ReplyCallback = std::function<void(const uint8_t* bytes, size_t count)>;

// Handles one incoming message. It may answer through `reply` at once, keep a
// copy and answer later, or drop it; the message is answered at most once.
using ChannelHandler = std::function<void(const uint8_t* bytes, size_t count,
                                          ReplyCallback reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // An empty `reply` sends without asking for an answer.
  virtual void Send(const std::string& channel, const uint8_t* bytes,
                    size_t count, ReplyCallback reply) const = 0;
  // Replaces the channel's handler; an empty handler removes it.
  virtual void SetChannelHandler(const std::string& channel,
                                 ChannelHandler handler) = 0;
};

}  // namespace flutter
