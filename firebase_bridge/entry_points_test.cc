/*
 * Tests the bridge's two exported entry points. Registering with an engine's registrar installs
 * the six host API channels and adds the bridge to the user agent. RegisterFlutterFirebasePlugin
 * keeps the later of two plugins given one name and turns away null ones with a warning. The
 * registry tests share the process-wide FirebasePluginRegistry, so their plugins are static and
 * the last test erases what it added.
 */
#include "firebase_bridge/entry_points.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_standin/standin_testing.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/testing/log_capture.h"
#include "firebase_bridge/host_api.h"

namespace firebase_core_windows {
namespace {

// A plugin that does nothing; the registry tests only store it and compare it by address.
class NamedPlugin final : public FlutterFirebasePlugin {
 public:
  flutter::ValueMap ConstantsForApp(const firebase::App& app) override {
    return {};
  }
  void CoreReinitialized() override {}
};

TEST(EntryPointsTest, RegistrationInstallsSixChannelsAndRecordsTheBridge) {
  flutter_standin::SetTranscriptSink([](const std::string&) {});
  FlutterDesktopEngineRef engine = flutter_standin::CreateHeadlessEngine({});
  FlutterDesktopPluginRegistrarRef registrar =
      FlutterDesktopEngineGetPluginRegistrar(engine, "FirebaseCorePluginCApi");
  FirebaseCorePluginCApiRegisterWithRegistrar(registrar);

  FlutterDesktopMessengerRef messenger =
      FlutterDesktopPluginRegistrarGetMessenger(registrar);
  for (const char* channel :
       {kInitializeAppChannel, kInitializeCoreChannel,
        kOptionsFromResourceChannel, kSetAutomaticDataCollectionEnabledChannel,
        kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel}) {
    EXPECT_TRUE(
        flutter_standin::ChannelCallbackOf(messenger, channel).installed)
        << channel;
  }
  // The user agent holds core_library_name, a slash and kBridgeVersion, which shows that
  // registration also recorded the bridge in the library registry.
  EXPECT_NE(firebase::GetUserAgent().find("flutter-fire-core/4.10.0"),
            std::string::npos);
  EXPECT_EQ(core_library_name, "flutter-fire-core");

  // The plugin goes with its registrar when the engine shuts down.
  FlutterDesktopEngineDestroy(engine);
  flutter_standin::SetTranscriptSink(nullptr);
}

TEST(EntryPointsTest, SameNameKeepsTheLaterPlugin) {
  // Static because the registry keeps raw pointers that must stay valid until the process ends,
  // and these entries are never erased.
  static NamedPlugin first;
  static NamedPlugin second;
  RegisterFlutterFirebasePlugin("Named", &first);
  RegisterFlutterFirebasePlugin("Named", &second);
  EXPECT_EQ(FirebasePluginRegistry().at("Named"), &second);
}

// Every use of the registry calls into its plugins: a null one would crash
// the next initializeApp.
TEST(EntryPointsTest, NullPluginIsIgnoredAndSaidSo) {
  static NamedPlugin kept;
  RegisterFlutterFirebasePlugin("Kept", &kept);
  // Capture starts after the first registration, so only the two null registrations' warnings are
  // expected.
  firebase::testing::LogCapture capture;
  RegisterFlutterFirebasePlugin("Kept", nullptr);
  RegisterFlutterFirebasePlugin("Null", nullptr);
  EXPECT_EQ(FirebasePluginRegistry().at("Kept"), &kept);
  EXPECT_EQ(FirebasePluginRegistry().count("Null"), 0u);
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{
                "WARNING: Ignoring a null plugin registered as Kept.",
                "WARNING: Ignoring a null plugin registered as Null."}));
  // Keeps this test's entry out of the shared registry for the tests that run after it.
  FirebasePluginRegistry().erase("Kept");
}

}  // namespace
}  // namespace firebase_core_windows
