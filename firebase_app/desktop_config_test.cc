/*
 * Tests how ParseConfig maps JSON fields to AppOptions, its choice of client and API key, its
 * error and warning lines, and the file lookup of LoadDefaultOptions and LoadOptionsFromFile.
 * kProject, AndroidClient and Config splice JSON fragments into a full text, and LogCapture
 * collects the log lines a block writes. File tests run in a fresh temporary folder made the
 * current directory, so the relative config names resolve there.
 */
#include "firebase_app/desktop_config.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/test_environment.h"
#include "firebase_app/testing/log_capture.h"

namespace firebase {
namespace {

using testing::LogCapture;
using vellmaris::testing::PathFromUtf8;
using vellmaris::testing::ScopedCurrentDirectory;
using vellmaris::testing::ScopedTempDir;
using vellmaris::testing::WriteFileBytes;

// A member, not an object: Config wraps it in braces beside a client array. All four project
// fields are set, so only client fields can draw warnings.
constexpr char kProject[] = R"("project_info": {
    "project_number": "1234", "firebase_url": "https://db.example",
    "project_id": "demo-project", "storage_bucket": "demo.bucket"})";

// Arguments go into the JSON unescaped, so they must hold no quote or backslash.
std::string AndroidClient(const std::string& package, const std::string& app_id,
                          const std::string& api_key) {
  return R"({"client_info": {"mobilesdk_app_id": ")" + app_id +
         R"(", "android_client_info": {"package_name": ")" + package +
         R"("}}, "api_key": [{"current_key": ")" + api_key + R"("}]})";
}

std::string Config(const std::string& clients) {
  return std::string("{") + kProject + R"(, "client": [)" + clients + "]}";
}

// In the order WarnAboutMissingFields checks them, which is the order the lines are logged.
const char* const kAllWarnings[] = {
    "WARNING: Database URL not set in the Firebase config.",
    "WARNING: Storage bucket not set in the Firebase config.",
    "WARNING: Project ID not set in the Firebase config.",
    "WARNING: API key not set in the Firebase config.",
    "WARNING: App ID not set in the Firebase config.",
};

// All five warned-about fields are set, so the capture stays empty.
TEST(ParseConfigTest, MapsEveryField) {
  const std::string json = std::string("{") + kProject + R"(, "client": [{
        "client_info": {"mobilesdk_app_id": "1:1234:android:ab",
                        "android_client_info": {"package_name": "com.x"}},
        "api_key": [{"current_key": "key-1"}],
        "services": {"analytics_service": {"status": 2,
            "analytics_property": {"tracking_id": "UA-1"}}}}],
      "configuration_version": "1"})";
  AppOptions options;
  LogCapture capture;
  EXPECT_TRUE(ParseConfig(json.c_str(), options));
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_STREQ(options.messaging_sender_id(), "1234");
  EXPECT_STREQ(options.database_url(), "https://db.example");
  EXPECT_STREQ(options.project_id(), "demo-project");
  EXPECT_STREQ(options.storage_bucket(), "demo.bucket");
  EXPECT_STREQ(options.package_name(), "com.x");
  EXPECT_STREQ(options.api_key(), "key-1");
  EXPECT_STREQ(options.app_id(), "1:1234:android:ab");
  EXPECT_STREQ(options.tracking_id(), "UA-1");
}

// The first client has no android_client_info and is skipped; of the two Android clients the
// earlier one wins, though "com.a" sorts first.
TEST(ParseConfigTest, ChoosesTheFirstAndroidClient) {
  const std::string ios_client =
      R"({"client_info": {"mobilesdk_app_id": "ios-id"},
          "api_key": [{"current_key": "ios-key"}]})";
  AppOptions options;
  EXPECT_TRUE(ParseConfig(
      Config(ios_client + "," + AndroidClient("com.b", "id-b", "key-b") + "," +
             AndroidClient("com.a", "id-a", "key-a"))
          .c_str(),
      options));
  EXPECT_STREQ(options.package_name(), "com.b");
  EXPECT_STREQ(options.app_id(), "id-b");
  EXPECT_STREQ(options.api_key(), "key-b");
}

// The first entry holds only an unknown key and no current_key, so the second supplies the key and
// the third is ignored.
TEST(ParseConfigTest, FirstApiKeyThatHasACurrentKey) {
  const std::string client =
      R"({"client_info": {"mobilesdk_app_id": "id",
            "android_client_info": {"package_name": "p"}},
          "api_key": [{"other": 1}, {"current_key": "second"},
                      {"current_key": "third"}]})";
  AppOptions options;
  EXPECT_TRUE(ParseConfig(Config(client).c_str(), options));
  EXPECT_STREQ(options.api_key(), "second");
}

// Without mobilesdk_app_id the app ID stays empty: one warning, yet the load succeeds.
TEST(ParseConfigTest, MissingAppIdWarnsButLoads) {
  const std::string client =
      R"({"client_info": {"android_client_info": {"package_name": "p"}},
          "api_key": [{"current_key": "k"}]})";
  AppOptions options;
  LogCapture capture;
  EXPECT_TRUE(ParseConfig(Config(client).c_str(), options));
  EXPECT_STREQ(options.app_id(), "");
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{"WARNING: App ID not set in the Firebase "
                                     "config."});
}

// Unknown keys at the top level, inside client_info and as an unheard-of service are all skipped.
TEST(ParseConfigTest, UnknownKeysAnywhereAreSkipped) {
  const std::string json =
      std::string("{\"extra\": {\"deep\": [1, 2, {\"x\": null}]}, ") +
      kProject + R"(, "client": [{
        "client_info": {"mobilesdk_app_id": "id", "novel": true,
                        "android_client_info": {"package_name": "p"}},
        "api_key": [{"current_key": "k"}],
        "services": {"unheard_of_service": {"status": 1}}}]})";
  AppOptions options;
  EXPECT_TRUE(ParseConfig(json.c_str(), options));
  EXPECT_STREQ(options.app_id(), "id");
}

// The client is valid but never read once project_info is missing, so all five warnings follow the
// error.
TEST(ParseConfigTest, MissingProjectInfoFailsWithAllWarnings) {
  AppOptions options;
  LogCapture capture;
  EXPECT_FALSE(ParseConfig(
      ("{\"client\": [" + AndroidClient("p", "id", "k") + "]}").c_str(),
      options));
  std::vector<std::string> expected = {
      "ERROR: 'project_info' not found in Firebase config."};
  expected.insert(expected.end(), std::begin(kAllWarnings),
                  std::end(kAllWarnings));
  EXPECT_EQ(capture.Lines(), expected);
}

// An empty client_info has no package name, so no client is chosen; the project values are still
// set and only the client fields warn.
TEST(ParseConfigTest, NoUsableClientKeepsProjectValues) {
  AppOptions options;
  LogCapture capture;
  EXPECT_FALSE(ParseConfig(Config(R"({"client_info": {}})").c_str(), options));
  EXPECT_STREQ(options.project_id(), "demo-project");
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{
                "ERROR: 'client' data (oauth client ID, API key etc.) not "
                "found in Firebase config.",
                "WARNING: API key not set in the Firebase config.",
                "WARNING: App ID not set in the Firebase config."}));
}

// Each text must fail with exactly one error line carrying the fixed prefix and the hint; the
// schema-syntax texts fail because only JSON is accepted.
TEST(ParseConfigTest, RejectedTextsFailWithoutEndingTheProcess) {
  const char* const texts[] = {
      "{ not json",
      "{\"project_info\": 5}",
      // Schema syntax belongs to the schema, never to the file.
      "namespace ;",
      "include \"x.fbs\";",
      "table T { a:int; } root_type T; {\"a\": 1}",
      "",
  };
  for (const char* text : texts) {
    AppOptions options;
    LogCapture capture;
    EXPECT_FALSE(ParseConfig(text, options)) << text;
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].rfind("ERROR: Failed to parse Firebase config: ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(". Check the config string passed to "
                            "App::CreateFromJsonConfig()"),
              std::string::npos);
  }
}

TEST(ParseConfigTest, ParseErrorsGivePositionAndKindButNoContent) {
  // Secret-shaped tokens where the parser's own texts would quote them.
  const struct {
    std::string text;
    const char* position_and_kind;
  } cases[] = {
      {R"({"client": [{"api_key": [{"current_key": AIzaSyS3cr3tK3y}]}]})",
       "line 1, column 56: unexpected token"},
      {"{\n  \"project_info\": {\"project_id\": AIzaSyS3cr3tK3y}}",
       "line 2, column 48: unexpected token"},
      {R"({"client": [{"oauth_client": [{"client_type": 4719378512906633}]}]})",
       "line 1, column 64: invalid number"},
      {R"({"client": [{"oauth_client": [{"client_type": 1.5e999}]}]})",
       "line 1, column 53: value of the wrong type"},
      {R"({"project_info": {"project_id": "a", "project_id": "AIzaSyS3cr3tK3y"}})",
       "line 1, column 69: field set more than once"},
  };
  // The whole line is compared, so no part of the token can slip into the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AppOptions options;
    LogCapture capture;
    EXPECT_FALSE(ParseConfig(c.text.c_str(), options));
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              std::string("ERROR: Failed to parse Firebase config: ") +
                  c.position_and_kind +
                  ". Check the config string passed to "
                  "App::CreateFromJsonConfig()");
  }
}

// folder_ is declared before in_folder_, so the folder exists before it becomes the current
// directory and, members being destroyed in reverse, is left before it is removed.
class ConfigFileTest : public ::testing::Test {
 protected:
  explicit ConfigFileTest(const std::string& folder = "vellmaris-config")
      : folder_(folder), in_folder_(folder_.path()) {}

  // Writes through the folder's full path; the code under test finds the file by its relative
  // name.
  void Write(const std::string& name, const std::string& text) {
    WriteFileBytes(folder_.path() / PathFromUtf8(name), text);
  }

  ScopedTempDir folder_;
  ScopedCurrentDirectory in_folder_;
};

TEST_F(ConfigFileTest, SizeLimitIsInclusive) {
  // Trailing spaces are valid JSON padding: the text becomes exactly kMaxConfigFileSize bytes, and
  // one more byte makes over.json unreadable.
  std::string text = Config(AndroidClient("p", "id", "k"));
  text.append(kMaxConfigFileSize - text.size(), ' ');
  Write("exact.json", text);
  Write("over.json", text + " ");
  AppOptions options;
  EXPECT_TRUE(LoadOptionsFromFile("exact.json", options));
  LogCapture capture;
  EXPECT_FALSE(LoadOptionsFromFile("over.json", options));
  EXPECT_FALSE(LoadOptionsFromFile("missing.json", options));
  EXPECT_TRUE(capture.Lines().empty()) << "file problems have no message";
}

// The broken second file would log a parse error if it were read; the empty capture shows it was
// not.
TEST_F(ConfigFileTest, DesktopFileWinsAndTheOtherIsNotRead) {
  Write("google-services-desktop.json",
        Config(AndroidClient("p", "desk", "k")));
  Write("google-services.json", "{ broken");
  AppOptions options;
  LogCapture capture;
  EXPECT_TRUE(LoadDefaultOptions(options));
  EXPECT_STREQ(options.app_id(), "desk");
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(ConfigFileTest, FallsBackToTheSecondName) {
  Write("google-services.json", Config(AndroidClient("p", "second", "k")));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(options));
  EXPECT_STREQ(options.app_id(), "second");
}

// The first file sets all four project values, then fails for want of an Android client; the
// second overwrites only project_id, so storage_bucket keeps the first file's value.
TEST_F(ConfigFileTest, FirstFileProjectValuesSurviveIntoTheSecond) {
  Write("google-services-desktop.json", Config(R"({"client_info": {}})"));
  Write("google-services.json",
        R"({"project_info": {"project_id": "p2"}, "client": [)" +
            AndroidClient("p", "id", "k") + "]}");
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(options));
  EXPECT_STREQ(options.project_id(), "p2");
  EXPECT_STREQ(options.storage_bucket(), "demo.bucket");
}

// A directory at the first name fails without a message, and the lookup falls back to the second
// name.
TEST_F(ConfigFileTest, ADirectoryCountsAsMissing) {
  std::filesystem::create_directory(folder_.path() /
                                    "google-services-desktop.json");
  AppOptions options;
  LogCapture capture;
  EXPECT_FALSE(LoadOptionsFromFile("google-services-desktop.json", options));
  EXPECT_TRUE(capture.Lines().empty());
  Write("google-services.json", Config(AndroidClient("p", "second", "k")));
  EXPECT_TRUE(LoadDefaultOptions(options));
  EXPECT_STREQ(options.app_id(), "second");
}

// Neither file exists: one error naming both files in lookup order.
TEST_F(ConfigFileTest, BothMissing) {
  AppOptions options;
  LogCapture capture;
  EXPECT_FALSE(LoadDefaultOptions(options));
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{
                "ERROR: Unable to load Firebase app options "
                "([google-services-desktop.json, google-services.json] are "
                "missing or malformed)"});
}

// The folder name holds multi-byte UTF-8 characters; the config is still found by its relative
// name from inside it.
class NonAsciiConfigFolderTest : public ConfigFileTest {
 protected:
  NonAsciiConfigFolderTest()
      : ConfigFileTest("vellmaris-\xC3\xBC\xC3\xA9-\xE6\x97\xA5") {}
};

TEST_F(NonAsciiConfigFolderTest, FileIsFound) {
  Write("google-services-desktop.json", Config(AndroidClient("p", "id", "k")));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(options));
  EXPECT_STREQ(options.app_id(), "id");
}

}  // namespace
}  // namespace firebase
