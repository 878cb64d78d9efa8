#include "embedding/binary_messenger_impl.h"

#include <memory>
#include <utility>

#include "base/whole_line.h"
#include "embedding/internal/callback_guard.h"

namespace flutter {
namespace {

// One reference to the messenger, taken with AddRef and given back when the
// last responder copy lets go.
class MessengerReference {
 public:
  explicit MessengerReference(FlutterDesktopMessengerRef messenger)
      : messenger_(FlutterDesktopMessengerAddRef(messenger)) {}
  ~MessengerReference() { FlutterDesktopMessengerRelease(messenger_); }
  MessengerReference(const MessengerReference&) = delete;
  MessengerReference& operator=(const MessengerReference&) = delete;

  FlutterDesktopMessengerRef get() const { return messenger_; }

 private:
  FlutterDesktopMessengerRef messenger_;
};

// Holds the messenger lock for a scope; Lock's result is what gets unlocked.
class MessengerLockScope {
 public:
  explicit MessengerLockScope(FlutterDesktopMessengerRef messenger)
      : locked_(FlutterDesktopMessengerLock(messenger)) {}
  ~MessengerLockScope() {
    if (locked_ != nullptr) {
      FlutterDesktopMessengerUnlock(locked_);
    }
  }
  MessengerLockScope(const MessengerLockScope&) = delete;
  MessengerLockScope& operator=(const MessengerLockScope&) = delete;

 private:
  FlutterDesktopMessengerRef locked_;
};

// The ReplyCallback of one incoming message. Copies share the messenger
// reference but each carries its own copy of the response handle, so one
// copy answering does not stop another.
class ResponseSender {
 public:
  ResponseSender(std::shared_ptr<MessengerReference> messenger,
                 const FlutterDesktopMessageResponseHandle* response_handle)
      : messenger_(std::move(messenger)), response_handle_(response_handle) {}

  // May be called from any thread: the lock keeps the engine from shutting
  // down between the availability test and the send.
  void operator()(const uint8_t* bytes, size_t count) {
    MessengerLockScope lock(messenger_->get());
    if (!FlutterDesktopMessengerIsAvailable(messenger_->get())) {
      return;
    }
    if (response_handle_ == nullptr) {
      vellmaris::WriteWholeLine(stderr,
                                "Error: Response can be set only once. "
                                "Ignoring duplicate response.");
      return;
    }
    FlutterDesktopMessengerSendResponse(messenger_->get(), response_handle_,
                                        bytes, count);
    response_handle_ = nullptr;
  }

 private:
  std::shared_ptr<MessengerReference> messenger_;
  const FlutterDesktopMessageResponseHandle* response_handle_;
};

}  // namespace

void BinaryMessengerImpl::Send(const std::string& channel, const uint8_t* bytes,
                               size_t count, ReplyCallback reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), bytes, count);
    return;
  }
  auto holder = std::make_unique<ReplyCallback>(std::move(reply));
  if (FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), bytes,
                                           count, ForwardReply, holder.get())) {
    // The library owns the holder now; ForwardReply frees it.
    static_cast<void>(holder.release());
  }
}

void BinaryMessengerImpl::SetChannelHandler(const std::string& channel,
                                            ChannelHandler handler) {
  if (!handler) {
    handlers_.erase(channel);
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr,
                                       nullptr);
    return;
  }
  auto& entry = handlers_[channel];
  entry = std::make_shared<const ChannelHandler>(std::move(handler));
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(),
                                     ForwardIncomingMessage, &entry);
}

void BinaryMessengerImpl::ForwardIncomingMessage(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
    void* user_data) {
  internal::GuardCallback("Channel handler", [&] {
    // Held here: the handler may remove or replace its own entry.
    const std::shared_ptr<const ChannelHandler> handler =
        *static_cast<std::shared_ptr<const ChannelHandler>*>(user_data);
    auto reference = std::make_shared<MessengerReference>(messenger);
    ResponseSender responder(std::move(reference), message->response_handle);
    (*handler)(message->message, message->message_size, std::move(responder));
  });
}

void BinaryMessengerImpl::ForwardReply(const uint8_t* bytes, size_t count,
                                       void* user_data) {
  std::unique_ptr<ReplyCallback> holder(static_cast<ReplyCallback*>(user_data));
  internal::GuardCallback("Reply handler", [&] { (*holder)(bytes, count); });
}

}  // namespace flutter
