#include "base/file_system.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace firebase::platform {
namespace {

using Outcome = WholeFileRead::Outcome;

// Files of the kernel's attribute folder report a size of a page and hold
// far less: the file ends before its size, and those bytes are not the file.
TEST(ReadWholeFilePosixTest, FileEndingBeforeItsSizeFailsTheRead) {
  const std::string path = "/sys/devices/system/cpu/online";
  std::error_code error;
  if (std::filesystem::file_size(path, error) != 4096 || error) {
    GTEST_SKIP() << path << " is not a page-sized attribute file here";
  }
  std::string contents = "untouched";
  const WholeFileRead read =
      ReadWholeFile(DefaultFileSystem(), path, 4096, &contents);
  EXPECT_EQ(read.outcome, Outcome::kReadFailed);
  EXPECT_EQ(read.cause.ToString(), "the file ended before its size");
  EXPECT_EQ(contents, "untouched");
}

}  // namespace
}  // namespace firebase::platform
