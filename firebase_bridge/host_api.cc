/*
 * Turns each message on the six host API channels into a call on a FirebaseCoreHostApi or
 * FirebaseAppHostApi implementation. Every handler runs inside Guarded and reads the argument list
 * with bounds checks. A null argument is answered with its own error text, and the implementation
 * receives a callback that wraps its result in a one-element list or an error reply.
 * InstallHandlers builds one handler per channel, or an empty one when there is no implementation,
 * and sets them all with the bridge codec.
 */
#include "firebase_bridge/host_api.h"

#include <exception>

#include "encoding/message_channel.h"
#include "firebase_bridge/bridge_serializer.h"
#include "firebase_bridge/internal/arguments.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using Channel = flutter::MessageChannel<EncodableValue>;
using Reply = Channel::ValueReplyCallback;

// Runs one handler body; a standard exception becomes the error reply with
// its text.
template <typename Body>
void Guarded(const Reply& reply, Body&& body) {
  // Get on a value of the wrong kind and ElementAt past the end both throw, so a malformed message
  // is still answered, with the exception's text as [text, "Error", null].
  try {
    body();
  } catch (const std::exception& exception) {
    reply(ErrorReply(exception.what()));
  }
}

// The argument at `index`: null answers `null_error` and yields nothing.
const EncodableValue* Argument(const ValueList& arguments, size_t index,
                               const char* null_error, const Reply& reply) {
  // An index past the list throws here instead of reading out of bounds; only an argument that is
  // present and null is answered by this function.
  const EncodableValue& argument = ElementAt(arguments, index);
  if (argument.IsNull()) {
    reply(ErrorReply(null_error));
    return nullptr;
  }
  return &argument;
}

// Records go in as Custom values, so the bridge serializer writes them; a plain list goes in
// unchanged.
EncodableValue Wrapped(CoreInitializeResponse&& response) {
  return CustomValue(std::move(response));
}
EncodableValue Wrapped(CoreFirebaseOptions&& options) {
  return CustomValue(std::move(options));
}
EncodableValue Wrapped(ValueList&& list) {
  return EncodableValue(std::move(list));
}

// Answers [result] or the error reply.
template <typename T>
std::function<void(ErrorOr<T>)> ReplyWithResult(const Reply& reply) {
  // The reply is copied as a non-const member: a plain [reply] capture would
  // be const, and the std::function would copy it once more instead of
  // moving it. The result is taken by reference: a record moved is a dozen
  // strings moved.
  return [reply = Reply(reply)](ErrorOr<T>&& output) {
    if (output.has_error()) {
      reply(ErrorReply(output.error()));
      return;
    }
    // Moved in: a braced list would copy the whole result.
    ValueList envelope;
    envelope.push_back(Wrapped(std::move(output.value())));
    reply(EncodableValue(std::move(envelope)));
  };
}

// The app name, element 0 of every operation that takes arguments: a null
// name answers its error and yields nothing; another kind raises.
const std::string* AppName(const ValueList& arguments, const Reply& reply) {
  const EncodableValue* app_name =
      Argument(arguments, 0, "app_name_arg unexpectedly null.", reply);
  // A value that is present but not a string throws from Get, and Guarded turns that into an error
  // reply.
  return app_name != nullptr ? &app_name->Get<std::string>() : nullptr;
}

// Answers [null] or the error reply.
FirebaseAppHostApi::Result ReplyWithOptionalError(const Reply& reply) {
  // A non-const copy, as in ReplyWithResult.
  return [reply = Reply(reply)](std::optional<FlutterError> error) {
    if (error) {
      reply(ErrorReply(*error));
      return;
    }
    // Success is a list holding a single null.
    reply(ValueList{EncodableValue()});
  };
}

// The two set operations share their checks.
using SetFlag = void (FirebaseAppHostApi::*)(const std::string&, bool,
                                             FirebaseAppHostApi::Result);
Channel::ValueHandler SetFlagHandler(FirebaseAppHostApi* api,
                                     SetFlag operation) {
  // The checks run in order, name first and flag second. So ValueList{null} stops at the name's
  // error although the flag is missing, and ValueList{"a"} throws for the missing flag.
  return [api, operation](const EncodableValue& message, const Reply& reply) {
    Guarded(reply, [&] {
      const auto& arguments = message.Get<ValueList>();
      const std::string* name = AppName(arguments, reply);
      if (name == nullptr) {
        return;
      }
      const EncodableValue* enabled =
          Argument(arguments, 1, "enabled_arg unexpectedly null.", reply);
      if (enabled == nullptr) {
        return;
      }
      (api->*operation)(*name, enabled->Get<bool>(),
                        ReplyWithOptionalError(reply));
    });
  };
}

Channel::ValueHandler InitializeAppHandler(FirebaseCoreHostApi* api) {
  return [api](const EncodableValue& message, const Reply& reply) {
    Guarded(reply, [&] {
      const auto& arguments = message.Get<ValueList>();
      const std::string* name = AppName(arguments, reply);
      if (name == nullptr) {
        return;
      }
      const EncodableValue* request = Argument(
          arguments, 1, "initialize_app_request_arg unexpectedly null.", reply);
      if (request == nullptr) {
        return;
      }
      // Get throws for any value that is not Custom, and ExtractRef raises when the Custom value
      // holds another record type, such as a CoreInitializeResponse.
      const auto& options =
          request->Get<CustomValue>().ExtractRef<CoreFirebaseOptions>();
      api->InitializeApp(*name, options,
                         ReplyWithResult<CoreInitializeResponse>(reply));
    });
  };
}

// The message is not looked at.
Channel::ValueHandler InitializeCoreHandler(FirebaseCoreHostApi* api) {
  // The message is never read, so any message, null included, reaches the implementation.
  return [api](const EncodableValue&, const Reply& reply) {
    Guarded(reply,
            [&] { api->InitializeCore(ReplyWithResult<ValueList>(reply)); });
  };
}

Channel::ValueHandler OptionsFromResourceHandler(FirebaseCoreHostApi* api) {
  return [api](const EncodableValue&, const Reply& reply) {
    Guarded(reply, [&] {
      api->OptionsFromResource(ReplyWithResult<CoreFirebaseOptions>(reply));
    });
  };
}

Channel::ValueHandler DeleteHandler(FirebaseAppHostApi* api) {
  return [api](const EncodableValue& message, const Reply& reply) {
    Guarded(reply, [&] {
      const auto& arguments = message.Get<ValueList>();
      const std::string* name = AppName(arguments, reply);
      if (name == nullptr) {
        return;
      }
      api->Delete(*name, ReplyWithOptionalError(reply));
    });
  };
}

struct ChannelEntry {
  const char* name;
  Channel::ValueHandler handler;  // empty: the channel's handler is removed
};

template <size_t N>
void SetHandlers(flutter::BinaryMessenger* messenger,
                 const std::string& channel_suffix,
                 const ChannelEntry (&entries)[N]) {
  // An empty suffix leaves the names unchanged; the suffix "x" turns each name into name + ".x".
  const std::string suffix =
      channel_suffix.empty() ? std::string() : "." + channel_suffix;
  for (const ChannelEntry& entry : entries) {
    // Only the registration on the messenger is needed, so the channel object is dropped at the
    // end of the statement.
    Channel(messenger, entry.name + suffix, &BridgeCodec())
        .SetHandler(entry.handler);
  }
}

}  // namespace

// Built on the bridge serializer's one shared instance, so every channel encodes and decodes the
// two records the same way.
const flutter::StandardMessageCodec& BridgeCodec() {
  return flutter::StandardMessageCodec::InstanceFor(
      &PigeonInternalCodecSerializer::SharedInstance());
}

void FirebaseCoreHostApi::InstallHandlers(flutter::BinaryMessenger* messenger,
                                          FirebaseCoreHostApi* api) {
  // Installs under the plain names, with no suffix.
  InstallHandlers(messenger, api, "");
}

void FirebaseCoreHostApi::InstallHandlers(flutter::BinaryMessenger* messenger,
                                          FirebaseCoreHostApi* api,
                                          const std::string& channel_suffix) {
  // A null api gives each of these three entries an empty handler, which removes that channel's
  // handler; the FirebaseAppHostApi channels are left alone.
  const ChannelEntry entries[] = {
      {kInitializeAppChannel, api ? InitializeAppHandler(api) : nullptr},
      {kInitializeCoreChannel, api ? InitializeCoreHandler(api) : nullptr},
      {kOptionsFromResourceChannel,
       api ? OptionsFromResourceHandler(api) : nullptr},
  };
  SetHandlers(messenger, channel_suffix, entries);
}

void FirebaseAppHostApi::InstallHandlers(flutter::BinaryMessenger* messenger,
                                         FirebaseAppHostApi* api) {
  InstallHandlers(messenger, api, "");
}

void FirebaseAppHostApi::InstallHandlers(flutter::BinaryMessenger* messenger,
                                         FirebaseAppHostApi* api,
                                         const std::string& channel_suffix) {
  // The two flag setters share SetFlagHandler and differ only in the member function it calls.
  const ChannelEntry entries[] = {
      {kSetAutomaticDataCollectionEnabledChannel,
       api ? SetFlagHandler(
                 api, &FirebaseAppHostApi::SetAutomaticDataCollectionEnabled)
           : nullptr},
      {kSetAutomaticResourceManagementEnabledChannel,
       api ? SetFlagHandler(
                 api,
                 &FirebaseAppHostApi::SetAutomaticResourceManagementEnabled)
           : nullptr},
      {kDeleteChannel, api ? DeleteHandler(api) : nullptr},
  };
  SetHandlers(messenger, channel_suffix, entries);
}

}  // namespace firebase_core_windows
