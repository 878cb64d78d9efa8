// BinaryMessenger over one messenger handle of the engine library. Each
// incoming message gets a responder that answers at most once and never
// answers an engine that has gone away.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "embedding/binary_messenger.h"
#include "embedding/engine_c_api.h"

namespace flutter {

class BinaryMessengerImpl : public BinaryMessenger {
 public:
  // The handle is borrowed; the engine or registrar it came from must stop
  // delivering messages before this object is destroyed.
  explicit BinaryMessengerImpl(FlutterDesktopMessengerRef messenger)
      : messenger_(messenger) {}
  // Drops the handlers without telling the engine library.
  ~BinaryMessengerImpl() override = default;

  BinaryMessengerImpl(const BinaryMessengerImpl&) = delete;
  BinaryMessengerImpl& operator=(const BinaryMessengerImpl&) = delete;

  void Send(const std::string& channel, const uint8_t* bytes, size_t count,
            ReplyCallback reply) const override;
  void SetChannelHandler(const std::string& channel,
                         ChannelHandler handler) override;

  // The C callbacks registered with the engine library.
  static void ForwardIncomingMessage(FlutterDesktopMessengerRef messenger,
                                     const FlutterDesktopMessage* message,
                                     void* user_data);
  static void ForwardReply(const uint8_t* bytes, size_t count, void* user_data);

 private:
  FlutterDesktopMessengerRef messenger_;
  // Map nodes stay put, so an entry's address can serve as the engine
  // library's user data for as long as the entry exists. The handler is
  // shared so that a delivery keeps it alive while it runs, even when it
  // removes or replaces its own channel.
  std::map<std::string, std::shared_ptr<const ChannelHandler>> handlers_;
};

}  // namespace flutter
