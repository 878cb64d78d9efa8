#include "firebase_app/platform/file_system.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/hang_guard.h"
#include "common/test_environment.h"

namespace firebase::platform {
namespace {

using Outcome = WholeFileRead::Outcome;

TEST(ReadWholeFilePosixTest, FifoAndDeviceAreUnopenableWithoutBlocking) {
  vellmaris::testing::ScopedTempDir folder("vellmaris-read-fifo");
  const std::string fifo = (folder.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening the FIFO for reading waits for a writer that never comes.
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "reading a FIFO", [&] {
        for (const std::string& path : {fifo, std::string("/dev/null")}) {
          SCOPED_TRACE(path);
          std::string contents = "untouched";
          EXPECT_EQ(ReadWholeFile(DefaultFileSystem(), path, 1 << 20, &contents)
                        .outcome,
                    Outcome::kUnopenable);
          EXPECT_EQ(contents, "untouched");
        }
      });
}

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
