// What reaches the disk, seen at the system calls: this test binary's own
// fsync and rename stand in front of the C library's, so the product's
// calls are recorded as made.
#include "base/atomic_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "base/testing/test_environment.h"

namespace {

std::mutex calls_mutex;
bool recording = false;
std::vector<std::string> calls;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(calls_mutex);
  if (recording) {
    calls.push_back(call);
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  struct stat info;
  const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  Record(folder ? "fsync folder" : "fsync file");
  return static_cast<int>(syscall(SYS_fsync, fd));
}

// The C library's own parameter names, which its declaration is checked
// against.
extern "C" int rename(
    const char* __old,    // NOLINT(bugprone-reserved-identifier): see above
    const char* __new) {  // NOLINT(bugprone-reserved-identifier): see above
  Record("rename");
  return static_cast<int>(
      syscall(SYS_renameat, AT_FDCWD, __old, AT_FDCWD, __new));
}

namespace firebase::platform {
namespace {

TEST(AtomicFileWriterPosixTest, FileAndItsNewNameReachTheDisk) {
  vellmaris::testing::ScopedTempDir folder("vellmaris-atomic-disk");
  const std::string path = (folder.path() / "file").string();
  {
    std::lock_guard<std::mutex> lock(calls_mutex);
    recording = true;
    calls.clear();
  }
  const AtomicWrite written =
      WriteFileAtomically(DefaultFileSystem(), path, "bytes", 5);
  std::vector<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(calls_mutex);
    recording = false;
    seen = calls;
  }
  ASSERT_TRUE(written.ok()) << written.cause.ToString();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
}

}  // namespace
}  // namespace firebase::platform
