#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

#include "base/no_destructor.h"
#include "base/scoped_handle.h"

namespace firebase::platform {
namespace {

Status OpenRegular(const NativePath& path, int flags, ScopedFd* fd) {
  // O_NONBLOCK: opening a FIFO never waits for its other end; the type check
  // then turns it away.
  int raw_fd;
  do {
    raw_fd =
        open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  } while (raw_fd < 0 && errno == EINTR);
  if (raw_fd < 0) {
    return Status::LastSystemError();
  }
  fd->reset(raw_fd);
  struct stat info;
  if (fstat(fd->get(), &info) != 0) {
    return Status::LastSystemError();
  }
  if (!S_ISREG(info.st_mode)) {
    fd->reset();
    return Status::Refused("not a regular file");
  }
  return Status();
}

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(ScopedFd fd) : fd_(std::move(fd)) {}

  Status GetSize(uint64_t* size) override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) {
      return Status::LastSystemError();
    }
    if (info.st_size < 0) {
      return Status::SystemError(EOVERFLOW);
    }
    *size = static_cast<uint64_t>(info.st_size);
    return Status();
  }

  Status Read(char* buffer, size_t size, size_t* got) override {
    ssize_t count;
    do {
      count = read(fd_.get(), buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      return Status::LastSystemError();
    }
    *got = static_cast<size_t>(count);
    return Status();
  }

 private:
  ScopedFd fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(ScopedFd fd) : fd_(std::move(fd)) {}

  Status Write(const char* data, size_t size) override {
    while (size > 0) {
      const ssize_t written = write(fd_.get(), data, size);
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return Status::LastSystemError();
      }
      data += written;
      size -= static_cast<size_t>(written);
    }
    return Status();
  }

  Status Sync() override {
    return fsync(fd_.get()) == 0 ? Status() : Status::LastSystemError();
  }

  Status Close() override {
    // After close the descriptor is gone whatever it reports.
    return close(fd_.release()) == 0 ? Status() : Status::LastSystemError();
  }

 private:
  ScopedFd fd_;
};

// Open file description locks: owned by the descriptor, not the process,
// so two threads' locks exclude each other, and closing another descriptor
// of the same file lets go of nothing.
class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(ScopedFd fd) : fd_(std::move(fd)) {}
  // Closing the descriptor releases its lock.

 private:
  ScopedFd fd_;
};

// The folder that holds `path`, for flushing a change of its entries.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixFileSystem final : public FileSystem {
 public:
  Status OpenForReading(const NativePath& path,
                        std::unique_ptr<ReadableFile>* file) override {
    ScopedFd fd;
    const Status status = OpenRegular(path, O_RDONLY, &fd);
    if (status.ok()) {
      *file = std::make_unique<PosixReadableFile>(std::move(fd));
    }
    return status;
  }

  Status CreateNew(const NativePath& path,
                   std::unique_ptr<WritableFile>* file) override {
    int fd;
    do {
      fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return Status::LastSystemError();
    }
    *file = std::make_unique<PosixWritableFile>(ScopedFd(fd));
    return Status();
  }

  Status Replace(const NativePath& from, const NativePath& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) {
      return Status::LastSystemError();
    }
    // The new name is on the disk only once its folder is.
    int raw_fd;
    do {
      raw_fd = open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (raw_fd < 0 && errno == EINTR);
    if (raw_fd < 0) {
      return Status::LastSystemError();
    }
    const ScopedFd folder(raw_fd);
    // Some file systems cannot flush a folder, and say so with EINVAL.
    if (fsync(folder.get()) != 0 && errno != EINVAL) {
      return Status::LastSystemError();
    }
    return Status();
  }

  Status Remove(const NativePath& path) override {
    return unlink(path.c_str()) == 0 ? Status() : Status::LastSystemError();
  }

  Status List(const NativePath& folder,
              std::vector<NativePath>* names) override {
    struct DirCloser {
      void operator()(DIR* dir) const { closedir(dir); }
    };
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
      return Status::LastSystemError();
    }
    std::vector<NativePath> found;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) {
          return Status::LastSystemError();
        }
        break;
      }
      const NativePath name = entry->d_name;
      if (name != "." && name != "..") {
        found.push_back(name);
      }
    }
    *names = std::move(found);
    return Status();
  }

  Status TryLock(const NativePath& path, uint64_t byte,
                 std::unique_ptr<FileLock>* lock) override {
    ScopedFd fd;
    Status status = OpenRegular(path, O_RDWR | O_CREAT, &fd);
    if (!status.ok()) {
      return status;
    }
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(byte);
    range.l_len = 1;
    int result;
    do {
      result = fcntl(fd.get(), F_OFD_SETLK, &range);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      // POSIX lets a held lock be reported as EACCES too; here that would
      // read as a refused permission.
      return Status::SystemError(errno == EACCES ? EWOULDBLOCK : errno);
    }
    *lock = std::make_unique<PosixFileLock>(std::move(fd));
    return Status();
  }
};

}  // namespace

Status Status::LastSystemError() { return SystemError(errno); }

std::string Status::ToString() const {
  if (refusal_ != nullptr) {
    return refusal_;
  }
  if (code_ == 0) {
    return std::string();
  }
  return std::generic_category().message(code_) + " (errno " +
         std::to_string(code_) + ")";
}

LockFailure ClassifyLockFailure(const Status& status) {
  switch (status.code()) {
    case EWOULDBLOCK:
      return LockFailure::kHeldElsewhere;
    // A network file system without a lock service.
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return LockFailure::kUnsupported;
    default:
      return LockFailure::kOther;
  }
}

bool IsSharingRefusal(const Status&) {
  // POSIX lets a file be replaced whoever has it open.
  return false;
}

bool IsFileMissing(const Status& status) { return status.code() == ENOENT; }

bool IsAlreadyThere(const Status& status) { return status.code() == EEXIST; }

FileSystem& DefaultFileSystem() {
  static vellmaris::NoDestructor<PosixFileSystem> files;
  return *files;
}

}  // namespace firebase::platform
