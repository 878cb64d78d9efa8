// Fuzz target: the bridge's whole message path. The first byte picks one of
// the six channels (from 0xF0 up: a null message); the rest is the message,
// sent as the application side sends it, through the engine's messenger, the
// channel's decoding, the host API's checks and the plugin, to the reply.
//
// Every message must be answered at once: with an empty answer exactly when
// the bridge's codec cannot decode it, otherwise with a list of one element
// (success) or three (an error: code and message texts, then details).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/no_destructor.h"
#include "embedding/binary_messenger_impl.h"
#include "engine_standin/standin_testing.h"
#include "firebase_app/log.h"
#include "firebase_bridge/core_plugin.h"
#include "firebase_bridge/host_api.h"

namespace {

using firebase_core_windows::BridgeCodec;
using firebase_core_windows::CoreFirebaseOptions;
using firebase_core_windows::CoreInitializeResponse;
using firebase_core_windows::ErrorOr;
using flutter::EncodableValue;
using flutter::ValueList;

const char* const kChannels[] = {
    firebase_core_windows::kInitializeAppChannel,
    firebase_core_windows::kInitializeCoreChannel,
    firebase_core_windows::kOptionsFromResourceChannel,
    firebase_core_windows::kSetAutomaticDataCollectionEnabledChannel,
    firebase_core_windows::kSetAutomaticResourceManagementEnabledChannel,
    firebase_core_windows::kDeleteChannel,
};

[[noreturn]] void Fail(const std::string& what) {
  const std::string line = "bridge_fuzzer: " + what + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// The real plugin, except that app names are cut to their first byte: apps
// are never destroyed and each runs a worker thread, so names without bound
// would be memory growth of the fuzzer's own making.
class BoundedPlugin : public firebase_core_windows::FirebaseCoreHostApi,
                      public firebase_core_windows::FirebaseAppHostApi {
 public:
  void InitializeApp(
      const std::string& app_name, const CoreFirebaseOptions& request,
      std::function<void(ErrorOr<CoreInitializeResponse>)> result) override {
    plugin_.InitializeApp(app_name.substr(0, 1), request, std::move(result));
  }
  void InitializeCore(std::function<void(ErrorOr<ValueList>)> result) override {
    plugin_.InitializeCore(std::move(result));
  }
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions>)> result) override {
    plugin_.OptionsFromResource(std::move(result));
  }
  void SetAutomaticDataCollectionEnabled(const std::string& app_name,
                                         bool enabled, Result result) override {
    plugin_.SetAutomaticDataCollectionEnabled(app_name, enabled,
                                              std::move(result));
  }
  void SetAutomaticResourceManagementEnabled(const std::string& app_name,
                                             bool enabled,
                                             Result result) override {
    plugin_.SetAutomaticResourceManagementEnabled(app_name, enabled,
                                                  std::move(result));
  }
  void Delete(const std::string& app_name, Result result) override {
    plugin_.Delete(app_name, std::move(result));
  }

 private:
  firebase_core_windows::FirebaseCorePlugin plugin_;
};

// A headless engine with the bridge's channels installed, working in a
// folder of its own: no configuration file there, heartbeats written there.
struct Host {
  Host() {
    namespace fs = std::filesystem;
    const fs::path& folder = Folder();
    fs::create_directories(folder);
    fs::current_path(folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // Log lines, codec reports and the transcript are noise here.
    firebase::SetLogSink([](firebase::LogLevel, const char*, void*) {},
                         nullptr);
    std::cerr.setstate(std::ios::badbit);
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    engine = flutter_standin::CreateHeadlessEngine({});
    messenger = std::make_unique<flutter::BinaryMessengerImpl>(
        FlutterDesktopEngineGetMessenger(engine));
    firebase_core_windows::FirebaseCoreHostApi::InstallHandlers(messenger.get(),
                                                                &plugin);
    firebase_core_windows::FirebaseAppHostApi::InstallHandlers(messenger.get(),
                                                               &plugin);
  }

  static const std::filesystem::path& Folder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vellmaris-bridge-fuzzer-" + std::to_string(getpid()));
    return folder;
  }

  FlutterDesktopEngineRef engine = nullptr;
  std::unique_ptr<flutter::BinaryMessengerImpl> messenger;
  BoundedPlugin plugin;
};

bool Decodable(const std::optional<std::vector<uint8_t>>& message) {
  if (!message) {
    return true;  // a null message is the null value
  }
  // An empty message still has a pointer, as the stand-in sends it.
  static const uint8_t kNoBytes = 0;
  return BridgeCodec().Decode(message->empty() ? &kNoBytes : message->data(),
                              message->size()) != nullptr;
}

void CheckAnswer(const std::vector<uint8_t>& answer) {
  const auto reply = BridgeCodec().Decode(answer.data(), answer.size());
  if (!reply) {
    Fail("the answer does not decode");
  }
  const ValueList* list = reply->TryGet<ValueList>();
  if (list == nullptr || (list->size() != 1 && list->size() != 3)) {
    Fail("the answer is not a list of one or three elements");
  }
  if (list->size() == 3 && (!(*list)[0].TryGet<std::string>() ||
                            !(*list)[1].TryGet<std::string>())) {
    Fail("an error answer without its code and message texts");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vellmaris::NoDestructor<Host> host;
  if (size == 0) {
    return 0;
  }
  const char* channel = kChannels[data[0] % std::size(kChannels)];
  std::optional<std::vector<uint8_t>> message;
  if (data[0] < 0xF0) {
    message.emplace(data + 1, data + size);
  }
  const bool decodable = Decodable(message);

  const uint64_t delivery =
      flutter_standin::SendFromApplication(host->engine, channel, message);
  std::vector<uint8_t> answer;
  if (flutter_standin::OutcomeOf(host->engine, delivery, &answer) !=
      flutter_standin::Outcome::kAnswered) {
    Fail(std::string("no answer on ") + channel);
  }
  if (answer.empty() == decodable) {
    Fail(decodable ? "an empty answer to a decodable message"
                   : "an answer to a message that does not decode");
  }
  if (decodable) {
    CheckAnswer(answer);
  }
  return 0;
}
