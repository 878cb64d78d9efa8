#include "heartbeat/internal/heartbeat_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>

namespace firebase::heartbeat::internal {
namespace {

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; false when closing reported an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool TouchFile(const NativeString& path) {
  if (path.empty()) {
    return false;
  }
  ScopedFd fd(
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  return static_cast<bool>(fd);
}

ReadStatus ReadFileUpTo(const NativeString& path, size_t max_size,
                        std::string* contents) {
  if (path.empty()) {
    return ReadStatus::kCannotOpen;
  }
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return ReadStatus::kCannotOpen;
  }
  const off_t size = lseek(fd.get(), 0, SEEK_END);
  if (size < 0) {
    return ReadStatus::kUnknownSize;
  }
  if (static_cast<uint64_t>(size) > max_size) {
    return ReadStatus::kTooLarge;
  }
  contents->assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < contents->size()) {
    const ssize_t got =
        pread(fd.get(), contents->data() + done, contents->size() - done,
              static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  // A short read leaves an unverifiable buffer, which reads as empty.
  contents->resize(done);
  return ReadStatus::kRead;
}

ReplaceStatus ReplaceFileContents(
    const NativeString& path, const uint8_t* data, size_t size,
    const HeartbeatFileStore::WriteInterceptor& intercept) {
  if (path.empty()) {
    return ReplaceStatus::kCannotOpen;
  }
  const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  ScopedFd fd(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) {
    return ReplaceStatus::kCannotOpen;
  }
  const HeartbeatFileStore::WriteFunction write_bytes =
      [&fd](const uint8_t* bytes, size_t count) {
        return WriteAll(fd.get(), bytes, count);
      };
  const bool written =
      intercept ? intercept(data, size, write_bytes) : write_bytes(data, size);
  // Durable before it becomes the file, or not at all.
  if (!written || fsync(fd.get()) != 0 || !fd.Close() ||
      rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return ReplaceStatus::kFailed;
  }
  return ReplaceStatus::kReplaced;
}

}  // namespace firebase::heartbeat::internal
