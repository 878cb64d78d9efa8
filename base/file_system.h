// The files under the app core and the tools: one small interface, one
// implementation per platform (DefaultFileSystem), and whatever a test puts
// in its place. Every call reports a Status that carries the system's own
// error code and its text. Files are shared for reading, writing and
// deletion with other processes; paths are native (see text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"

namespace firebase::platform {

// Success, or why a call failed: an errno value on POSIX, a GetLastError
// value on Windows, or a refusal that is not the system's (such as a path
// that is not a regular file). A failure must be looked at, so a Status
// cannot be dropped unread.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status SystemError(int code) { return Status(code, nullptr); }
  // `why` must be a string constant.
  static Status Refused(const char* why) { return Status(0, why); }
  // errno / GetLastError() as the failed call left it.
  static Status LastSystemError();

  bool ok() const { return code_ == 0 && refusal_ == nullptr; }
  // The system's code; 0 for success and for refusals.
  int code() const { return code_; }
  // The system's text and the code, as "No space left on device (errno 28)"
  // or "There is not enough space on the disk. (error 112)"; empty for
  // success.
  std::string ToString() const;

 private:
  Status(int code, const char* refusal) : code_(code), refusal_(refusal) {}
  int code_ = 0;
  const char* refusal_ = nullptr;
};

// What the status of a failed TryLock means; decided by the platform's
// codes.
enum class LockFailure {
  // Another holder has the lock: try again later.
  kHeldElsewhere,
  // The file system cannot lock files at all.
  kUnsupported,
  kOther,
};
LockFailure ClassifyLockFailure(const Status& status);

// True when a Replace was refused only because another process has one of
// the files open in a way that forbids it; it may succeed a moment later.
bool IsSharingRefusal(const Status& status);

// True when the file itself is missing (its folder is there).
bool IsFileMissing(const Status& status);
// True when CreateNew failed because something is at the path already.
bool IsAlreadyThere(const Status& status);

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual Status GetSize(uint64_t* size) = 0;
  // Reads at most `size` bytes; `*got` == 0 at the end of the file.
  virtual Status Read(char* buffer, size_t size, size_t* got) = 0;
};

class WritableFile {
 public:
  // Closes the file if Close was not called, ignoring any error.
  virtual ~WritableFile() = default;
  // Writes all of `data` or fails.
  virtual Status Write(const char* data, size_t size) = 0;
  // Returns once the written bytes are on the disk.
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

// An exclusive lock, released on destruction (and by the system when the
// process ends).
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a regular file for reading. Never blocks: a folder, FIFO, pipe or
  // device is refused without being read.
  virtual Status OpenForReading(const NativePath& path,
                                std::unique_ptr<ReadableFile>* file) = 0;
  // Creates a new file for writing; fails when anything is at `path`, which
  // is left as it was.
  virtual Status CreateNew(const NativePath& path,
                           std::unique_ptr<WritableFile>* file) = 0;
  // Moves `from` over `to` in one step: `to` is either the old file or the
  // new one, also after a crash; once it returns, the move is on the disk.
  virtual Status Replace(const NativePath& from, const NativePath& to) = 0;
  virtual Status Remove(const NativePath& path) = 0;
  // The names (not paths) of the entries of `folder`, "." and ".." left out.
  virtual Status List(const NativePath& folder,
                      std::vector<NativePath>* names) = 0;
  // Takes the exclusive lock of byte `byte` (below 2^62) of the file at
  // `path`, created empty when missing, without waiting. Locks of different
  // bytes do not exclude each other; two locks of one byte exclude each
  // other also within one process.
  virtual Status TryLock(const NativePath& path, uint64_t byte,
                         std::unique_ptr<FileLock>* lock) = 0;
};

// The process-wide implementation for this platform.
FileSystem& DefaultFileSystem();

// Reading a whole regular file while other processes may read, write,
// replace or delete it.
struct WholeFileRead {
  enum class Outcome {
    kRead,
    kUnopenable,
    kSizeUnknown,
    // Larger than the limit; nothing was read.
    kTooLarge,
    // A read failed, or the file ended before its size.
    kReadFailed,
  };
  Outcome outcome;
  Status cause;
  bool ok() const { return outcome == Outcome::kRead; }
};

// Reads the file at `path` into `contents` when it holds at most `max_size`
// bytes; `contents` is changed only when the whole file was read. A file
// that grows during the read is read to its new end (kTooLarge when that
// passes `max_size`), never returned cut.
WholeFileRead ReadWholeFile(FileSystem& files, const NativePath& path,
                            size_t max_size, std::string* contents);
// The same of any size, through DefaultFileSystem().
WholeFileRead ReadWholeFile(const NativePath& path, std::string* contents);

}  // namespace firebase::platform
