/*
 * Tests ReadWholeFile and the default FileSystem against real files in temporary folders. The
 * cases are: whole reads of varied contents, the inclusive size limit, refusal of folders, pipes
 * and devices without waiting, the system's code and text in a failure, per-byte locks and how
 * their failures are classified, and CreateNew on an occupied path. GrowingFileSystem forwards
 * every call to DefaultFileSystem but appends bytes to one file right after its size is taken, as
 * a concurrent appender would. This lets the read past a stale size be checked.
 */
#include "base/file_system.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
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
  // The folder name is non-ASCII UTF-8, so every path below goes through native path conversion.
  ScopedTempDir folder("vellmaris-read-\xC3\xBC\xE6\x97\xA5");
  // 3 << 20 is 3145728 bytes, far more than any single read chunk, so the read loop runs many
  // times.
  std::string patterned(3 << 20, '\0');
  for (size_t i = 0; i < patterned.size(); ++i) {
    // The i / 251 term keeps the pattern from repeating every 256 bytes: i = 0 gives 0, while i =
    // 256 gives 1792 + 1 = 1793, which is 1 as a byte, so a chunk landing at the wrong offset
    // differs.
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
    // The stale text must be replaced, not appended to; for the empty case it must become empty.
    std::string contents = "stale";
    // The limit equals the file's size, so each case also passes through the limit's boundary.
    ASSERT_EQ(ReadWholeFile(DefaultFileSystem(), path.native(), c.bytes.size(),
                            &contents)
                  .outcome,
              Outcome::kRead);
    // Comparing with == keeps a failure from printing megabytes of both strings; only the size
    // that was read is shown.
    EXPECT_TRUE(contents == c.bytes) << contents.size() << " bytes read";
  }
}

TEST(ReadWholeFileTest, SizeLimitIsInclusive) {
  ScopedTempDir folder("vellmaris-read-limit");
  const std::filesystem::path path = folder.path() / "file";
  WriteFileBytes(path, std::string(100, 'x'));
  std::string contents;
  // A 100-byte file with a limit of 100 is read, and with a limit of 99 it is refused as
  // kTooLarge.
  EXPECT_EQ(
      ReadWholeFile(DefaultFileSystem(), path.native(), 100, &contents).outcome,
      Outcome::kRead);
  EXPECT_EQ(contents, std::string(100, 'x'));
  contents = "untouched";
  EXPECT_EQ(
      ReadWholeFile(DefaultFileSystem(), path.native(), 99, &contents).outcome,
      Outcome::kTooLarge);
  // A refusal for size leaves the caller's string as it was.
  EXPECT_EQ(contents, "untouched");
}

// None of these is read, and none makes the read wait.
TEST(ReadWholeFileTest, WhatIsNotARegularFileIsUnopenable) {
  ScopedTempDir folder("vellmaris-read-unopenable");
  std::filesystem::create_directory(folder.path() / "folder");
  // A missing file, a folder and an empty path must all fail at the open, before any read.
  std::vector<NativePath> paths = {
      (folder.path() / "missing").native(),
      (folder.path() / "folder").native(),
      NativePath(),
  };
#ifdef _WIN32
  // The process id in the name keeps test processes running at once from meeting each other's
  // pipe.
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\vellmaris-read-" + std::to_wstring(GetCurrentProcessId());
  // A listening pipe with no writer: a read from it would wait for ever.
  ScopedHandle pipe(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr));
  ASSERT_TRUE(pipe);
  paths.push_back(pipe_name);
  // NUL opens as a device, which the regular-file check turns away.
  paths.push_back(L"NUL");
#else
  // Opening a FIFO for reading waits for a writer that never comes.
  const std::string fifo = (folder.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
  // /dev/null is a character device: it opens, but the type check refuses it.
  paths.push_back("/dev/null");
#endif
  // The loop runs under a 60-second limit, because the pipe and the FIFO would block a read for
  // ever.
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "reading a non-file", [&] {
        for (const NativePath& path : paths) {
          SCOPED_TRACE(std::filesystem::path(path).u8string());
          std::string contents = "untouched";
          // A limit of 1 << 20 is far above anything here, so no refusal can come from the size.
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
  // The text must hold more than the code suffix and one character, so some system message
  // precedes it.
  ASSERT_GT(text.size(), code.size() + 1);
  EXPECT_EQ(text.substr(text.size() - code.size()), code);
  EXPECT_EQ(contents, "untouched");
}

// A second holder, here another open of the same file, is told the lock is
// held elsewhere: the heartbeat store then waits instead of giving up. Other
// bytes of the file stay free.
TEST(FileSystemTest, LockOfOneByteIsContentionForThatByteOnly) {
  ScopedTempDir folder("vellmaris-files-lock");
  const NativePath path = (folder.path() / "lock").native();
  // 2^61 + 12345 lies below the 2^62 bound and far past the file's end, so offsets needing more
  // than 32 bits are exercised.
  constexpr uint64_t kByte = (uint64_t{1} << 61) + 12345;
  std::unique_ptr<FileLock> first;
  ASSERT_TRUE(DefaultFileSystem().TryLock(path, kByte, &first).ok());
  std::unique_ptr<FileLock> second;
  // The same process locks the same byte again through a new open, and must be refused.
  const Status refused = DefaultFileSystem().TryLock(path, kByte, &second);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(ClassifyLockFailure(refused), LockFailure::kHeldElsewhere)
      << refused.ToString();
  std::unique_ptr<FileLock> other_byte;
  // The neighbouring byte is free while kByte is held.
  EXPECT_TRUE(DefaultFileSystem().TryLock(path, kByte + 1, &other_byte).ok());
  first.reset();
  // Destroying the first lock releases the byte, so the earlier refused attempt now succeeds into
  // the same pointer.
  EXPECT_TRUE(DefaultFileSystem().TryLock(path, kByte, &second).ok());
}

// Which codes mean "wait for the holder" and which "this file system cannot
// lock": the heartbeat store waits on the first and takes a lock file on the
// second.
TEST(FileSystemTest, LockFailuresAreClassifiedByTheirCode) {
  const struct {
    const char* name;
    int code;
    LockFailure expected;
  } cases[] = {
#ifdef _WIN32
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION,
       LockFailure::kHeldElsewhere},
      {"ERROR_INVALID_FUNCTION", ERROR_INVALID_FUNCTION,
       LockFailure::kUnsupported},
      {"ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED, LockFailure::kUnsupported},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, LockFailure::kOther},
      {"ERROR_DISK_FULL", ERROR_DISK_FULL, LockFailure::kOther},
#else
      {"EWOULDBLOCK", EWOULDBLOCK, LockFailure::kHeldElsewhere},
      {"ENOLCK", ENOLCK, LockFailure::kUnsupported},
      {"EOPNOTSUPP", EOPNOTSUPP, LockFailure::kUnsupported},
      {"EACCES", EACCES, LockFailure::kOther},
      {"EIO", EIO, LockFailure::kOther},
#endif
  };
  for (const auto& c : cases) {
    // The codes are classified directly from Status::SystemError, with no real failure needed.
    EXPECT_EQ(ClassifyLockFailure(Status::SystemError(c.code)), c.expected)
        << c.name;
  }
}

TEST(FileSystemTest, CreateNewLeavesAnExistingFileAsItWas) {
  ScopedTempDir folder("vellmaris-files-create");
  const std::filesystem::path path = folder.path() / "there";
  WriteFileBytes(path, "kept");
  std::unique_ptr<WritableFile> file;
  const Status refused = DefaultFileSystem().CreateNew(path.native(), &file);
  EXPECT_TRUE(IsAlreadyThere(refused)) << refused.ToString();
  // On refusal no file object is handed out.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(vellmaris::testing::ReadFileBytes(path), "kept");
}

// The file system, but a file grows by `growth` right after its size was
// taken, as when another process appends meanwhile.
class GrowingFileSystem final : public FileSystem {
 public:
  GrowingFileSystem(std::filesystem::path path, std::string growth)
      : path_(std::move(path)), growth_(std::move(growth)) {}

  Status OpenForReading(const NativePath& path,
                        std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> real;
    const Status status = DefaultFileSystem().OpenForReading(path, &real);
    if (status.ok()) {
      *file = std::make_unique<Growing>(std::move(real), *this);
    }
    return status;
  }
  Status CreateNew(const NativePath& path,
                   std::unique_ptr<WritableFile>* file) override {
    return DefaultFileSystem().CreateNew(path, file);
  }
  Status Replace(const NativePath& from, const NativePath& to) override {
    return DefaultFileSystem().Replace(from, to);
  }
  Status Remove(const NativePath& path) override {
    return DefaultFileSystem().Remove(path);
  }
  Status List(const NativePath& folder,
              std::vector<NativePath>* names) override {
    return DefaultFileSystem().List(folder, names);
  }
  Status TryLock(const NativePath& path, uint64_t byte,
                 std::unique_ptr<FileLock>* lock) override {
    return DefaultFileSystem().TryLock(path, byte, lock);
  }

 private:
  // Each GetSize call takes the real size first and then appends growth, so the size the caller
  // holds is short by exactly growth's length.
  class Growing final : public ReadableFile {
   public:
    Growing(std::unique_ptr<ReadableFile> real, GrowingFileSystem& files)
        : real_(std::move(real)), files_(files) {}
    Status GetSize(uint64_t* size) override {
      const Status status = real_->GetSize(size);
      // The temporary stream closes at the end of the statement, so the appended bytes are in the
      // file before the first Read.
      std::ofstream(files_.path_, std::ios::binary | std::ios::app)
          << files_.growth_;
      return status;
    }
    Status Read(char* buffer, size_t size, size_t* got) override {
      return real_->Read(buffer, size, got);
    }

   private:
    std::unique_ptr<ReadableFile> real_;
    GrowingFileSystem& files_;
  };

  const std::filesystem::path path_;
  const std::string growth_;
};

TEST(ReadWholeFileTest, FileThatGrowsDuringTheReadIsReadToItsEnd) {
  ScopedTempDir folder("vellmaris-read-growing");
  const std::filesystem::path path = folder.path() / "growing";
  const struct {
    const char* name;
    std::string growth;
    size_t max_size;
    // Each case starts from the 10 bytes 0123456789. In "a few bytes", 10 + 10 = 20 is within 100.
    // In "more than a read takes", 10010 is within 20000, and the tail loop reads 4096, 4096 and
    // 1808 bytes. In "past the limit", the third tail read of 1808 bytes exceeds the 10009 - 8202
    // = 1807 bytes left, giving kTooLarge.
    Outcome expected;
  } cases[] = {
      {"a few bytes", "+ appended", 100, Outcome::kRead},
      {"more than a read takes", std::string(10000, 'g'), 20000,
       Outcome::kRead},
      {"past the limit", std::string(10000, 'g'), 10009, Outcome::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the file, because the previous case appended to it.
    WriteFileBytes(path, "0123456789");
    GrowingFileSystem files(path, c.growth);
    std::string contents = "untouched";
    EXPECT_EQ(
        ReadWholeFile(files, path.native(), c.max_size, &contents).outcome,
        c.expected);
    // kTooLarge leaves the string untouched; a full read holds the original bytes followed by the
    // growth.
    EXPECT_EQ(contents, c.expected == Outcome::kRead
                            ? "0123456789" + c.growth
                            : std::string("untouched"));
  }
}

}  // namespace
}  // namespace firebase::platform
