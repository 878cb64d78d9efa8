// The two host API interfaces the bridge implements, their six channels, and
// how each incoming message is checked and turned into a call. Every answer
// is a list: [result] or [null] on success, [code, message, details] or
// [text, "Error", null] on error.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "embedding/binary_messenger.h"
#include "encoding/encodable_value.h"
#include "encoding/standard_codec.h"
#include "firebase_bridge/records.h"
#include "firebase_bridge/replies.h"

namespace firebase_core_windows {

inline constexpr char kChannelPrefix[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.";
inline constexpr char kInitializeAppChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi."
    "initializeApp";
inline constexpr char kInitializeCoreChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi."
    "initializeCore";
inline constexpr char kOptionsFromResourceChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi."
    "optionsFromResource";
inline constexpr char kSetAutomaticDataCollectionEnabledChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseAppHostApi."
    "setAutomaticDataCollectionEnabled";
inline constexpr char kSetAutomaticResourceManagementEnabledChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseAppHostApi."
    "setAutomaticResourceManagementEnabled";
inline constexpr char kDeleteChannel[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseAppHostApi."
    "delete";

// The codec of every bridge channel: the standard format with the bridge's
// two record types.
const flutter::StandardMessageCodec& BridgeCodec();

// Result callbacks are handed over by value and called at most once, at once
// or later; arguments are valid during the call only.
class FirebaseCoreHostApi {
 public:
  virtual ~FirebaseCoreHostApi() = default;
  virtual void InitializeApp(
      const std::string& app_name,
      const CoreFirebaseOptions& initialize_app_request,
      std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) = 0;
  virtual void InitializeCore(
      std::function<void(ErrorOr<flutter::ValueList> reply)> result) = 0;
  virtual void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions> reply)> result) = 0;

  // Installs the three channels on `messenger`, or removes them when `api`
  // is null. `api` is not owned and must outlive its handlers.
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              FirebaseCoreHostApi* api);
  // With a non-empty suffix every channel name ends in "." + suffix.
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              FirebaseCoreHostApi* api,
                              const std::string& channel_suffix);
};

class FirebaseAppHostApi {
 public:
  using Result = std::function<void(std::optional<FlutterError> reply)>;

  virtual ~FirebaseAppHostApi() = default;
  virtual void SetAutomaticDataCollectionEnabled(const std::string& app_name,
                                                 bool enabled,
                                                 Result result) = 0;
  virtual void SetAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled, Result result) = 0;
  virtual void Delete(const std::string& app_name, Result result) = 0;

  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              FirebaseAppHostApi* api);
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              FirebaseAppHostApi* api,
                              const std::string& channel_suffix);
};

}  // namespace firebase_core_windows
