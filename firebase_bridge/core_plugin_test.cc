/*
 * Drives FirebaseCorePlugin against the real app core, each test inside a fresh temporary working
 * directory and an isolated data home. Created apps and registered plugins last for the whole
 * process, so most tests use names made unique by the test's own name. Tests that need a process
 * with no apps or plugins run in an EXPECT_EXIT child and report through the exit code. The
 * fixture calls the host methods directly with lambdas that capture the answer, and checks that
 * each answer arrived before the call returned.
 */
#include "firebase_bridge/core_plugin.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/isolated_data_home.h"
#include "base/testing/test_environment.h"
#include "firebase_app/testing/log_capture.h"
#include "firebase_bridge/entry_points.h"
#include "heartbeat/heartbeat_controller.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

// A cloud plugin of another module: adds the app's name under "app" and
// counts re-initialisations.
class CountingPlugin final : public FlutterFirebasePlugin {
 public:
  // Returns a one-entry map so tests can see which app the constants were made for.
  ValueMap ConstantsForApp(const firebase::App& app) override {
    return ValueMap{{EncodableValue("app"), EncodableValue(app.name())}};
  }
  void CoreReinitialized() override { ++reinitialized; }
  int reinitialized = 0;
};

// Three fixed required texts; only the project ID varies, so tests can tell which request an app
// was built from.
CoreFirebaseOptions Request(const std::string& project_id) {
  return CoreFirebaseOptions("key", "1:2:android:3", "2", project_id);
}

// Apps and registered plugins live for the whole process: tests use names of
// their own, and checks that need an untouched process run in a new one.
class CorePluginTest : public ::testing::Test {
 protected:
  // folder_ is declared before in_folder_, so it exists when its path is read here. The threadsafe
  // style re-runs the test binary for each death test, so the child starts with no apps and no
  // plugins.
  CorePluginTest() : in_folder_(folder_.path()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  // Heartbeats are written after creation returns; they finish before the
  // test's folders go away.
  ~CorePluginTest() override {
    // Waits for each app, up to 30 seconds, before members are destroyed and the working directory
    // and data home are removed.
    for (firebase::App* app : firebase::App::ListApps()) {
      app->heartbeat_controller()->WaitUntilIdle(std::chrono::seconds(30));
    }
  }

  // Appending the test's name keeps apps of different tests from sharing a name.
  static std::string Name(const std::string& stem) {
    return stem + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Relies on InitializeApp answering synchronously; without an answer it fails the test and
  // returns an error with empty code and message.
  ErrorOr<CoreInitializeResponse> Initialize(
      const std::string& name, const CoreFirebaseOptions& request) {
    std::optional<ErrorOr<CoreInitializeResponse>> answer;
    plugin_.InitializeApp(name, request,
                          [&answer](ErrorOr<CoreInitializeResponse> reply) {
                            answer.emplace(std::move(reply));
                          });
    EXPECT_TRUE(answer.has_value()) << "answered before returning";
    return answer ? *answer
                  : ErrorOr<CoreInitializeResponse>(FlutterError("", ""));
  }

  // Calls InitializeCore on this fixture's own plugin, so the first call in a test notifies
  // nobody. reply.value() assumes no error.
  std::vector<CoreInitializeResponse> ListedApps() {
    std::vector<CoreInitializeResponse> responses;
    plugin_.InitializeCore([&responses](const ErrorOr<ValueList>& reply) {
      for (const EncodableValue& value : reply.value()) {
        responses.push_back(
            value.Get<CustomValue>().ExtractRef<CoreInitializeResponse>());
      }
    });
    return responses;
  }

  // Member order matters: the folder exists before the working directory moves into it, and the
  // plugin, declared last, is destroyed first.
  vellmaris::testing::ScopedTempDir folder_{"vellmaris-plugin-cwd"};
  vellmaris::testing::ScopedCurrentDirectory in_folder_;
  firebase::testing::IsolatedDataHome data_home_;
  FirebaseCorePlugin plugin_;
};

// In a fresh process: the first listing is empty and notifies nobody; each of the two later
// listings notifies the plugin once, giving 2.
TEST_F(CorePluginTest, FirstInitializeCoreIsEmptyAndNotifiesNobody) {
  EXPECT_EXIT(
      {
        CountingPlugin counting;
        RegisterFlutterFirebasePlugin("counting", &counting);
        const bool empty = ListedApps().empty();
        const int after_first = counting.reinitialized;
        ListedApps();
        ListedApps();
        std::exit(empty && after_first == 0 && counting.reinitialized == 2 ? 0
                                                                           : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Creation order is b, default, a; the listing is expected in the names' sorted order instead.
TEST_F(CorePluginTest, InitializeCoreDescribesAppsInListOrder) {
  EXPECT_EXIT(
      {
        for (const char* name : {"b", firebase::kDefaultAppName, "a"}) {
          Initialize(name, Request("p"));
        }
        std::vector<std::string> names;
        for (const auto& response : ListedApps()) {
          names.push_back(response.name());
        }
        std::exit(names == std::vector<std::string>{"a", "b",
                                                    firebase::kDefaultAppName}
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Needs its own process: in the main one, plugins registered by other tests would add constants.
TEST_F(CorePluginTest, NoRegisteredPluginsMeansEmptyConstants) {
  EXPECT_EXIT(
      {
        const auto reply = Initialize("alone", Request("p"));
        std::exit(!reply.has_error() && reply.value().plugin_constants().empty()
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The second request's project ID is ignored: the reply describes the app made by the first.
TEST_F(CorePluginTest, RepeatedNameAnswersWithTheFirstOptions) {
  const std::string name = Name("repeat");
  ASSERT_FALSE(Initialize(name, Request("first")).has_error());
  // Started after the first call so that only the second call's warning is counted.
  firebase::testing::LogCapture capture;
  const auto again = Initialize(name, Request("second"));
  ASSERT_FALSE(again.has_error());
  EXPECT_EQ(again.value().options().project_id(), "first");
  // The app core still says that the request's options were not applied.
  EXPECT_EQ(capture.Count(" already created, options will not be applied."), 1);
}

// The database URL comes back as sent, the tracking ID never does, and an empty bucket comes back
// absent. The reply sets no data-collection flag.
TEST_F(CorePluginTest, TrackingIdIsNeverReportedAndEmptyBucketIsAbsent) {
  const std::string name = Name("described");
  CoreFirebaseOptions request = Request("p");
  request.set_database_url(std::string("https://db.example"));
  request.set_tracking_id(std::string("UA-1"));
  request.set_storage_bucket(std::string());
  const auto reply = Initialize(name, request);
  ASSERT_FALSE(reply.has_error());
  const CoreFirebaseOptions& described = reply.value().options();
  EXPECT_EQ(described.database_url(),
            std::optional<std::string>("https://db.example"));
  EXPECT_FALSE(described.tracking_id().has_value());
  EXPECT_FALSE(described.storage_bucket().has_value());
  EXPECT_FALSE(reply.value().automatic_data_collection_enabled().has_value());
  // The app keeps its tracking ID all the same.
  EXPECT_STREQ(firebase::App::Find(name.c_str())->options().tracking_id(),
               "UA-1");
}

TEST_F(CorePluginTest, RegisteredPluginsAddTheirConstants) {
  // Static because registry entries are never removed: the pointer must outlive this test.
  static CountingPlugin counting;
  RegisterFlutterFirebasePlugin("CountingPlugin", &counting);
  const std::string name = Name("constants");
  const auto reply = Initialize(name, Request("p"));
  ASSERT_FALSE(reply.has_error());
  const ValueMap& constants = reply.value().plugin_constants();
  const auto found = constants.find(EncodableValue("CountingPlugin"));
  ASSERT_NE(found, constants.end());
  EXPECT_EQ(found->second.Get<ValueMap>()
                .at(EncodableValue("app"))
                .Get<std::string>(),
            name);
}

// The error names what is still missing once the configuration file has
// filled what it could, and only that.
TEST_F(CorePluginTest, UnusableOptionsAnswerAnErrorNamingWhatIsStillMissing) {
  // Without a file, the request's empty app ID and project ID stay missing while its API key is
  // kept. With the file, both are supplied and only the cleared API key remains missing.
  const struct {
    const char* config;  // null: no configuration file
    std::vector<std::string> missing;
  } cases[] = {
      {nullptr, {"app_id", "project_id"}},
      // Supplies the project ID and the app ID, but no API key.
      {R"({"project_info": {"project_id": "from-file"},
           "client": [{"client_info": {"mobilesdk_app_id": "file-app-id",
             "android_client_info": {"package_name": "com.file"}}}]})",
       {"api_key"}},
  };
  int row = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(row);
    const std::filesystem::path config =
        folder_.path() / "google-services-desktop.json";
    // Removes the previous row's file so the first row runs without one.
    std::filesystem::remove(config);
    if (test.config != nullptr) {
      vellmaris::testing::WriteFileBytes(config, test.config);
    }
    // A fresh name per row, since a name that already exists would skip validation.
    const std::string name = Name("unusable") + std::to_string(row++);
    CoreFirebaseOptions request = Request("");
    request.set_app_id("");
    if (test.config != nullptr) {
      request.set_api_key("");
    }
    const auto reply = Initialize(name, request);
    ASSERT_TRUE(reply.has_error());
    EXPECT_EQ(reply.error().code(), kInvalidOptionsErrorCode);
    std::string names;
    for (const std::string& field : test.missing) {
      names += (names.empty() ? "" : ", ") + field;
    }
    EXPECT_NE(reply.error().message().find("Missing: " + names + " ("),
              std::string::npos)
        << reply.error().message();
    std::vector<std::string> details;
    for (const EncodableValue& field :
         reply.error().details().Get<ValueList>()) {
      details.push_back(field.Get<std::string>());
    }
    EXPECT_EQ(details, test.missing);
    // A refused creation leaves no app behind under that name.
    EXPECT_EQ(firebase::App::Find(name.c_str()), nullptr);
  }
}

TEST_F(CorePluginTest, OptionsFromResourceAnswersAnError) {
  // The answer must be given synchronously, and must be the no-resource error.
  std::optional<ErrorOr<CoreFirebaseOptions>> answer;
  plugin_.OptionsFromResource(
      [&answer](const ErrorOr<CoreFirebaseOptions>& reply) {
        answer.emplace(reply);
      });
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_error());
  EXPECT_EQ(answer->error().code(), kNoOptionsResourceErrorCode);
}

TEST_F(CorePluginTest, SettingsAndDeleteSucceedAndChangeNothing) {
  const std::string name = Name("kept");
  ASSERT_FALSE(Initialize(name, Request("p")).has_error());
  int successes = 0;
  // Counts answers that carry no error.
  const auto count = [&successes](const std::optional<FlutterError>& error) {
    successes += error ? 0 : 1;
  };
  plugin_.SetAutomaticDataCollectionEnabled(name, false, count);
  plugin_.SetAutomaticResourceManagementEnabled(name, true, count);
  plugin_.Delete(name, count);
  // Deleting a name never created also succeeds.
  plugin_.Delete("never-created", count);
  EXPECT_EQ(successes, 4);
  // Delete did not remove the app.
  EXPECT_NE(firebase::App::Find(name.c_str()), nullptr);
  EXPECT_EQ(firebase::App::Find("never-created"), nullptr);
}

TEST(CorePluginConversionTest, OptionsFromTheMessage) {
  // The API key holds an embedded NUL with text after it.
  CoreFirebaseOptions request(std::string("key\0tail", 8), "app", "sender",
                              "project");
  request.set_storage_bucket(std::string("bucket"));
  // Position 4 is set, yet database URL, tracking ID and package name all stay empty: none of them
  // is filled from it.
  request.set_optional_field(4, std::string("ignored"));
  const firebase::AppOptions options =
      FirebaseCorePlugin::AppOptionsFromMessage(request);
  EXPECT_STREQ(options.api_key(), "key");  // cut at the embedded NUL
  EXPECT_STREQ(options.app_id(), "app");
  EXPECT_STREQ(options.messaging_sender_id(), "sender");
  EXPECT_STREQ(options.project_id(), "project");
  EXPECT_STREQ(options.storage_bucket(), "bucket");
  EXPECT_STREQ(options.database_url(), "");
  EXPECT_STREQ(options.tracking_id(), "");
  EXPECT_STREQ(options.package_name(), "");
}

}  // namespace
}  // namespace firebase_core_windows
