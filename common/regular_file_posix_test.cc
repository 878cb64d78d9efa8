#include "common/regular_file.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/hang_guard.h"
#include "common/test_environment.h"

namespace vellmaris {
namespace {

TEST(ReadRegularFilePosixTest, FifoAndDeviceAreUnopenableWithoutBlocking) {
  testing::ScopedTempDir folder("vellmaris-read-fifo");
  const std::string fifo = (folder.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening the FIFO for reading waits for a writer that never comes.
  testing::RunOrFailAfter(std::chrono::seconds(60), "reading a FIFO", [&] {
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
      SCOPED_TRACE(path);
      std::string contents = "untouched";
      EXPECT_EQ(ReadRegularFile(path, 1 << 20, &contents),
                ReadFileResult::kUnopenable);
      EXPECT_EQ(contents, "untouched");
    }
  });
}

// Files of the kernel's attribute folder report a size of a page and hold
// far less: the read ends early.
TEST(ReadRegularFilePosixTest, ShortReadKeepsTheBytesRead) {
  const std::string path = "/sys/devices/system/cpu/online";
  std::error_code error;
  if (std::filesystem::file_size(path, error) != 4096 || error) {
    GTEST_SKIP() << path << " is not a page-sized attribute file here";
  }
  std::string contents;
  ASSERT_EQ(ReadRegularFile(path, 4096, &contents), ReadFileResult::kShortRead);
  ASSERT_FALSE(contents.empty());
  EXPECT_LT(contents.size(), 4096u);
  EXPECT_EQ(contents.find('\0'), std::string::npos);
  EXPECT_EQ(contents.back(), '\n');
}

}  // namespace
}  // namespace vellmaris
