/*
 * POSIX file primitives for the heartbeat store. Opens are retried on EINTR and made
 * close-on-exec, and opens for update refuse anything that is not a regular file. Writes loop
 * until every byte is written. The remaining calls truncate at the current offset, fsync, replace
 * by rename, take a non-blocking flock and report the process id.
 */
#include "heartbeat/internal/heartbeat_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <sys/file.h>
#include <sys/stat.h>

namespace firebase::heartbeat::internal {
namespace {

int Fd(const File& file) { return static_cast<int>(file.get()); }

File Open(const NativeString& path, int flags) {
  // An empty path gives an invalid File without calling open.
  if (path.empty()) {
    return File();
  }
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of child processes. Mode 0644 applies only when O_CREAT
    // creates the file.
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  return File(fd);
}

}  // namespace

void File::Close() {
  if (handle_ != kInvalid) {
    close(static_cast<int>(handle_));
    handle_ = kInvalid;
  }
}

File OpenOrCreateRegularFile(const NativeString& path) {
  // O_NONBLOCK: opening a FIFO never waits for its other end.
  File file = Open(path, O_NONBLOCK | O_RDWR | O_CREAT);
  struct stat info;
  // fstat after the open rejects FIFOs, devices and other non-regular files.
  if (!file || fstat(Fd(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    return File();
  }
  return file;
}

File CreateNewFile(const NativeString& path) {
  // O_EXCL fails if the path exists, so an existing file is never written over here.
  return Open(path, O_WRONLY | O_CREAT | O_EXCL);
}

File OpenForRewrite(const NativeString& path) {
  File file = Open(path, O_WRONLY | O_NONBLOCK);
  struct stat info;
  if (!file || fstat(Fd(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    return File();
  }
  return file;
}

bool WriteAll(const File& file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(Fd(file), data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // A short write moves past the bytes written and writes the rest.
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Cuts the file at the current offset, dropping any older, longer tail after a rewrite.
bool TruncateHere(const File& file) {
  const off_t at = lseek(Fd(file), 0, SEEK_CUR);
  return at >= 0 && ftruncate(Fd(file), at) == 0;
}

bool FlushToDisk(const File& file) { return fsync(Fd(file)) == 0; }

ReplaceResult MoveFileOver(const NativeString& from, const NativeString& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? ReplaceResult::kReplaced
                                               : ReplaceResult::kFailed;
}

bool TryLockFile(const File& file) {
  int result;
  do {
    // LOCK_NB returns false at once while another open file holds the lock, instead of waiting.
    result = flock(Fd(file), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void ReleaseFileLock(const File& file) { flock(Fd(file), LOCK_UN); }

uint64_t CurrentProcessId() { return static_cast<uint64_t>(getpid()); }

}  // namespace firebase::heartbeat::internal
