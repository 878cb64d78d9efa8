#include "base/file_system.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "base/win32.h"

#include "base/scoped_handle.h"
#else
#include <sys/stat.h>
#endif

#include "base/testing/hang_guard.h"
#include "base/testing/test_environment.h"

namespace firebase::platform {
namespace {

using vellmaris::testing::PathFromUtf8;
using vellmaris::testing::ScopedTempDir;
using vellmaris::testing::WriteFileBytes;
using Outcome = WholeFileRead::Outcome;

TEST(ReadWholeFileTest, ReadsTheWholeFileInPlaceOfWhatWasThere) {
  ScopedTempDir folder("vellmaris-read-\xC3\xBC\xE6\x97\xA5");
  std::string patterned(3 << 20, '\0');
  for (size_t i = 0; i < patterned.size(); ++i) {
    patterned[i] = static_cast<char>(i * 7 + i / 251);
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"binary", std::string("a\0b\r\n\x1a\xff", 7)},
      {"\xC3\xA9t\xC3\xA9-\xE6\x97\xA5", "non-ASCII name"},
      {"patterned", patterned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = folder.path() / PathFromUtf8(c.name);
    WriteFileBytes(path, c.bytes);
    std::string contents = "stale";
    ASSERT_EQ(ReadWholeFile(DefaultFileSystem(), path.native(), c.bytes.size(),
                            &contents)
                  .outcome,
              Outcome::kRead);
    EXPECT_TRUE(contents == c.bytes) << contents.size() << " bytes read";
  }
}

TEST(ReadWholeFileTest, SizeLimitIsInclusive) {
  ScopedTempDir folder("vellmaris-read-limit");
  const std::filesystem::path path = folder.path() / "file";
  WriteFileBytes(path, std::string(100, 'x'));
  std::string contents;
  EXPECT_EQ(
      ReadWholeFile(DefaultFileSystem(), path.native(), 100, &contents).outcome,
      Outcome::kRead);
  EXPECT_EQ(contents, std::string(100, 'x'));
  contents = "untouched";
  EXPECT_EQ(
      ReadWholeFile(DefaultFileSystem(), path.native(), 99, &contents).outcome,
      Outcome::kTooLarge);
  EXPECT_EQ(contents, "untouched");
}

// None of these is read, and none makes the read wait.
TEST(ReadWholeFileTest, WhatIsNotARegularFileIsUnopenable) {
  ScopedTempDir folder("vellmaris-read-unopenable");
  std::filesystem::create_directory(folder.path() / "folder");
  std::vector<NativePath> paths = {
      (folder.path() / "missing").native(),
      (folder.path() / "folder").native(),
      NativePath(),
  };
#ifdef _WIN32
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\vellmaris-read-" + std::to_wstring(GetCurrentProcessId());
  // A listening pipe with no writer: a read from it would wait for ever.
  ScopedHandle pipe(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr));
  ASSERT_TRUE(pipe);
  paths.push_back(pipe_name);
  paths.push_back(L"NUL");
#else
  // Opening a FIFO for reading waits for a writer that never comes.
  const std::string fifo = (folder.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
  paths.push_back("/dev/null");
#endif
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "reading a non-file", [&] {
        for (const NativePath& path : paths) {
          SCOPED_TRACE(std::filesystem::path(path).u8string());
          std::string contents = "untouched";
          EXPECT_EQ(ReadWholeFile(DefaultFileSystem(), path, 1 << 20, &contents)
                        .outcome,
                    Outcome::kUnopenable);
          EXPECT_EQ(contents, "untouched");
        }
      });
}

TEST(FileSystemTest, FailuresCarryTheSystemsCodeAndText) {
  ScopedTempDir folder("vellmaris-files-cause");
  std::string contents = "untouched";
  const WholeFileRead read = ReadWholeFile(
      DefaultFileSystem(), (folder.path() / "missing").native(), 10, &contents);
  EXPECT_EQ(read.outcome, Outcome::kUnopenable);
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  EXPECT_EQ(read.cause.code(), 2);
  const std::string text = read.cause.ToString();
#ifdef _WIN32
  const std::string code = " (error 2)";
#else
  const std::string code = " (errno 2)";
#endif
  ASSERT_GT(text.size(), code.size() + 1);
  EXPECT_EQ(text.substr(text.size() - code.size()), code);
  EXPECT_EQ(contents, "untouched");
}

// A second holder, here another open of the same file, is told the lock is
// held elsewhere: the heartbeat store then waits instead of giving up.
TEST(FileSystemTest, LockHeldByAnotherOpenIsContention) {
  ScopedTempDir folder("vellmaris-files-lock");
  const NativePath path = (folder.path() / "lock").native();
  std::unique_ptr<FileLock> first;
  ASSERT_TRUE(DefaultFileSystem().TryLock(path, &first).ok());
  std::unique_ptr<FileLock> second;
  const Status refused = DefaultFileSystem().TryLock(path, &second);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(ClassifyLockFailure(refused), LockFailure::kHeldElsewhere)
      << refused.ToString();
  first.reset();
  EXPECT_TRUE(DefaultFileSystem().TryLock(path, &second).ok());
}

}  // namespace
}  // namespace firebase::platform
