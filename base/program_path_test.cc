/*
 * Checks that ProgramPath names the running test executable itself, and that FolderOf cuts at the
 * last separator.
 */
#include "base/program_path.h"

#include <gtest/gtest.h>

#include "base/testing/test_environment.h"

namespace firebase::platform {
namespace {

TEST(ProgramPathTest, NamesThisTestProgramsFile) {
  NativePath path;
  ASSERT_TRUE(ProgramPath(&path).ok());
  const std::string text = NativeToUtf8(path);
  // When there is no separator, npos plus 1 wraps to 0 and the whole text becomes the name.
  const std::string name = text.substr(text.find_last_of("\\/") + 1);
#ifdef _WIN32
  EXPECT_EQ(name, "base_tests.exe");
#else
  EXPECT_EQ(name, "base_tests");
#endif
  // The executable's own header: the file is the program, not a link.
  const std::string start =
      vellmaris::testing::ReadFileBytes(vellmaris::testing::PathFromUtf8(text))
          .substr(0, 2);
#ifdef _WIN32
  EXPECT_EQ(start, "MZ");
#else
  // The literal is split so that \x7f does not take the following E as another hex digit.
  EXPECT_EQ(start,
            "\x7f"
            "E");
#endif
}

TEST(ProgramPathTest, FolderOfCutsAtTheLastSeparator) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/opt/app/bin/host", "/opt/app/bin"},
      {"host", ""},
      {"/host", ""},
#ifdef _WIN32
      {"C:\\Program Files\\app\\host.exe", "C:\\Program Files\\app"},
      {"C:\\app/bin\\host.exe", "C:\\app/bin"},
#endif
  };
  // "/host" gives an empty folder, since a separator at the start leaves nothing before it.
  for (const auto& c : cases) {
    EXPECT_EQ(NativeToUtf8(FolderOf(Utf8ToNative(c.path))), c.folder) << c.path;
  }
}

}  // namespace
}  // namespace firebase::platform
