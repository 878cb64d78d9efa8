/*
 * Checks that a FIFO at the first configuration name counts as a missing file, quietly and without
 * hanging, and that loading then falls back to the second name.
 */
#include "firebase_app/desktop_config.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/testing/hang_guard.h"
#include "base/testing/test_environment.h"
#include "firebase_app/testing/log_capture.h"

namespace firebase {
namespace {

using vellmaris::testing::ScopedCurrentDirectory;
using vellmaris::testing::ScopedTempDir;
using vellmaris::testing::WriteFileBytes;

TEST(ConfigFilePosixTest, AFifoCountsAsMissingWithoutBlocking) {
  ScopedTempDir folder("vellmaris-config-fifo");
  ScopedCurrentDirectory in_folder(folder.path());
  // Mode 0600; the FIFO takes the first name LoadDefaultOptions tries.
  ASSERT_EQ(mkfifo("google-services-desktop.json", 0600), 0);
  WriteFileBytes(folder.path() / "google-services.json",
                 R"({"project_info": {"project_id": "p"}, "client": [
                       {"client_info": {"mobilesdk_app_id": "second",
                         "android_client_info": {"package_name": "x"}}}]})");
  // Opening a FIFO for reading waits for a writer that never comes.
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "loading options past a FIFO", [] {
        // Within the 60-second limit, the FIFO must fail with no log line, and the default lookup
        // must then take its app ID from google-services.json.
        AppOptions options;
        testing::LogCapture capture;
        EXPECT_FALSE(
            LoadOptionsFromFile("google-services-desktop.json", options));
        EXPECT_TRUE(capture.Lines().empty());
        EXPECT_TRUE(LoadDefaultOptions(options));
        EXPECT_STREQ(options.app_id(), "second");
      });
}

}  // namespace
}  // namespace firebase
