// The file operations under the heartbeat store, one implementation per
// platform. They only create, open, write, flush, replace and lock (reading
// is the common regular-file reader's); which files to use and what a
// failure means is decided once, in the store. Files are shared for reading,
// writing and deletion with other processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "firebase_app/platform_text.h"

namespace firebase::heartbeat::internal {

// One open file (a descriptor or a Windows handle); closed on destruction.
class File {
 public:
  File() = default;
  // Takes ownership of `handle`.
  explicit File(intptr_t handle) : handle_(handle) {}
  ~File() { Close(); }
  File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kInvalid;
  }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kInvalid;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  explicit operator bool() const { return handle_ != kInvalid; }
  intptr_t get() const { return handle_; }
  void Close();

  static constexpr intptr_t kInvalid = -1;

 private:
  intptr_t handle_ = kInvalid;
};

// Opens a regular file for reading and writing without ever blocking,
// creating it empty when it is missing (existing content is kept): a FIFO, a
// device or a folder gives an empty File.
File OpenOrCreateRegularFile(const NativeString& path);

// Creates `path`, which must not exist yet, for writing.
File CreateNewFile(const NativeString& path);
// Opens an existing regular file for writing from its start.
File OpenForRewrite(const NativeString& path);
bool WriteAll(const File& file, const uint8_t* data, size_t size);
// Cuts the file at the current position.
bool TruncateHere(const File& file);
// Waits until the written bytes are on the disk.
bool FlushToDisk(const File& file);

enum class ReplaceResult {
  kReplaced,
  // Another process has `to` open in a way that forbids replacing it (only
  // on Windows); `to` may still be rewritten in place.
  kInUse,
  kFailed,
};
// Moves `from` over `to` in one step.
ReplaceResult MoveFileOver(const NativeString& from, const NativeString& to);

// An exclusive lock on an open lock file, without waiting: false when another
// holder has it. Closing the file releases the lock, also when the process
// ends.
bool TryLockFile(const File& file);
// Releases a lock taken by TryLockFile at once.
void ReleaseFileLock(const File& file);

// Unique among the running processes.
uint64_t CurrentProcessId();

}  // namespace firebase::heartbeat::internal
