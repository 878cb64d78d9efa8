/*
 * Reads a whole regular file on POSIX. It opens the path without blocking, checks through the open
 * descriptor that it is a regular file within the limit, and then reads exactly the size that
 * fstat reported.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>

#include "common/scoped_fd_posix.h"

namespace vellmaris {

ReadFileResult ReadRegularFile(const NativePath& path, size_t max_size,
                               std::string* contents) {
  if (path.empty()) {
    return ReadFileResult::kUnopenable;
  }
  // Opening a FIFO for reading waits for a writer unless it is non-blocking;
  // the type check below then turns it away.
  int raw_fd;
  // Only a signal's interruption is retried. Any other failure leaves raw_fd negative, which
  // ScopedFd holds as empty and the check below turns into kUnopenable.
  do {
    raw_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (raw_fd < 0 && errno == EINTR);
  const ScopedFd fd(raw_fd);
  struct stat info = {};
  // The type is taken from the open descriptor, not the path, so it describes the very object that
  // will be read even if the path is replaced meanwhile.
  if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return ReadFileResult::kUnopenable;
  }
  if (info.st_size < 0) {
    return ReadFileResult::kSizeUnknown;
  }
  if (static_cast<uint64_t>(info.st_size) > max_size) {
    return ReadFileResult::kTooLarge;
  }
  // Bytes appended after fstat are never read: the loop stops at the size taken here and still
  // reports kRead.
  contents->assign(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < contents->size()) {
    const ssize_t got =
        read(fd.get(), &(*contents)[done], contents->size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the file ended before the expected size; a negative value other than EINTR is an
    // error. In both cases the bytes already read are kept.
    if (got <= 0) {
      contents->resize(done);
      return ReadFileResult::kShortRead;
    }
    done += static_cast<size_t>(got);
  }
  return ReadFileResult::kRead;
}

}  // namespace vellmaris
