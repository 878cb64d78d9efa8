#include "firebase_app/platform_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>

#include "common/scoped_fd_posix.h"

namespace firebase {

bool ReadRegularFile(const std::string& path, size_t max_size,
                     std::string* contents) {
  if (path.empty()) {
    return false;
  }
  // Opening a FIFO for reading waits for a writer unless it is non-blocking;
  // the type check below then turns it away.
  vellmaris::ScopedFd fd(
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info = {};
  if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  const off_t size = lseek(fd.get(), 0, SEEK_END);
  if (size < 0 || static_cast<uint64_t>(size) > max_size ||
      lseek(fd.get(), 0, SEEK_SET) != 0) {
    return false;
  }
  contents->assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < contents->size()) {
    const ssize_t got =
        read(fd.get(), &(*contents)[done], contents->size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;  // an error, or the file shrank meanwhile
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace firebase
