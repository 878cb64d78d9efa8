/*
 * Checks the order of the user-agent text, the warning on a changed version, and that the defaults
 * are recorded once. The registry is shared by the whole test process, so tests that need it
 * untouched, or that match the whole text, run in a child process through EXPECT_EXIT; the rest
 * use names of their own and look only for substrings.
 */
#include "firebase_app/library_registry.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "firebase_app/testing/log_capture.h"

namespace firebase {
namespace {

using testing::LogCapture;

// The registry lives for the whole process; checks that need it untouched
// run in a new process of their own.
class LibraryRegistryTest : public ::testing::Test {
 protected:
  // The threadsafe style starts each child by running the test binary again, so the child begins
  // with a registry nothing has touched; a forked child would inherit whatever earlier tests
  // registered.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LibraryRegistryTest, EmptyBeforeAnyRegistration) {
  EXPECT_EXIT(std::exit(GetUserAgent().empty() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryRegistryTest, UserAgentOfTheCoreAndTheBridge) {
  EXPECT_EXIT(
      {
        RegisterLibrary("flutter-fire-core", "4.10.0");
        RegisterDefaultLibraries();
        std::exit(GetUserAgent() ==
                          "fire-cpp/13.5.0 fire-cpp-arch/x86_64 "
                          "fire-cpp-buildsrc/github_action_built "
                          "fire-cpp-os/windows fire-cpp-stl/MD "
                          "flutter-fire-core/4.10.0"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// fire-cpp sorts before fire-cpp-arch because a prefix comes first bytewise, and an empty version
// still gives "empty/".
TEST_F(LibraryRegistryTest, NamesSortBytewisePrefixFirst) {
  EXPECT_EXIT(
      {
        RegisterLibrary("fire-cpp-arch", "2");
        RegisterLibrary("fire-cpp", "1");
        RegisterLibrary("a", "0");
        RegisterLibrary("empty", "");
        std::exit(
            GetUserAgent() == "a/0 empty/ fire-cpp/1 fire-cpp-arch/2" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryRegistryTest, SameVersionAgainChangesNothing) {
  // Verbose, so that a log line of any level would show up here.
  LogCapture capture(kLogLevelVerbose);
  RegisterLibrary("test-same", "4.10.0");
  const std::string before = GetUserAgent();
  RegisterLibrary("test-same", "4.10.0");
  EXPECT_EQ(GetUserAgent(), before);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(LibraryRegistryTest, NewVersionWarnsAndWins) {
  RegisterLibrary("test-changed", "1.0");
  LogCapture capture;
  RegisterLibrary("test-changed", "2.0");
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{
                "WARNING: Library test-changed is already registered with "
                "version 1.0. This will be overridden with version 2.0."});
  EXPECT_NE(GetUserAgent().find("test-changed/2.0"), std::string::npos);
  EXPECT_EQ(GetUserAgent().find("test-changed/1.0"), std::string::npos);
}

TEST_F(LibraryRegistryTest, EmptyVersionIsOverwrittenSilently) {
  RegisterLibrary("test-empty-first", "");
  LogCapture capture;
  RegisterLibrary("test-empty-first", "3");
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_NE(GetUserAgent().find("test-empty-first/3"), std::string::npos);
}

TEST_F(LibraryRegistryTest, DefaultsAreRecordedOnce) {
  RegisterDefaultLibraries();
  LogCapture capture;
  RegisterLibrary("fire-cpp", "99.0");
  // Returns at once because the defaults are already recorded, so fire-cpp is not set back and no
  // second warning appears; rfind at position 0 checks that "fire-cpp/99.0" opens the text, since
  // no other name registered in this process sorts earlier.
  RegisterDefaultLibraries();
  EXPECT_EQ(capture.Count("already registered with version 13.5.0"), 1);
  EXPECT_EQ(GetUserAgent().rfind("fire-cpp/99.0", 0), 0u) << GetUserAgent();
}

}  // namespace
}  // namespace firebase
