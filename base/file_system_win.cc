/*
 * Implements the platform file interface on Win32 handles. WinFileSystem opens paths and hands
 * back WinReadableFile, WinWritableFile or WinFileLock objects, each owning one ScopedHandle that
 * closes it when destroyed. Every open here shares read, write and delete with other processes.
 * Reading and locking go through OpenRegular, which turns away anything that is not a plain disk
 * file. Failures come back as Status values carrying the thread's last Win32 error; the free
 * functions at the end sort them into missing, existing, sharing and lock-held cases, and ToString
 * turns them into text.
 */
#include "base/file_system.h"

#include "base/win32.h"

#include <algorithm>

#include "base/no_destructor.h"
#include "base/scoped_handle.h"

namespace firebase::platform {
namespace {

// Another process may read, write, replace or delete a file while it is
// open here.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The most one ReadFile or WriteFile call is asked to move.
constexpr size_t kMaxChunk = 1u << 30;

// Opens the path, then keeps the handle only if it is a disk file and not a folder. On any
// rejection the handle is closed again, so a caller never holds a handle that failed the check.
Status OpenRegular(const NativePath& path, DWORD access, DWORD disposition,
                   ScopedHandle* file) {
  file->reset(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!*file) {
    return Status::LastSystemError();
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all; pipes,
  // consoles and other character devices could block a read or never end.
  BY_HANDLE_FILE_INFORMATION info = {};
  // A failed GetFileInformationByHandle is also refused, since the attributes could not be
  // checked.
  if (GetFileType(file->get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file->get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    file->reset();
    return Status::Refused("not a regular file");
  }
  return Status();
}

class WinReadableFile final : public ReadableFile {
 public:
  explicit WinReadableFile(ScopedHandle file) : file_(std::move(file)) {}

  Status GetSize(uint64_t* size) override {
    LARGE_INTEGER value = {};
    if (!GetFileSizeEx(file_.get(), &value)) {
      return Status::LastSystemError();
    }
    *size = static_cast<uint64_t>(value.QuadPart);
    return Status();
  }

  // Asks for at most kMaxChunk bytes per call so the request fits in a DWORD. A count below size
  // is returned as it is, leaving any further reads to the caller.
  Status Read(char* buffer, size_t size, size_t* got) override {
    DWORD count = 0;
    if (!ReadFile(file_.get(), buffer,
                  static_cast<DWORD>(std::min(size, kMaxChunk)), &count,
                  nullptr)) {
      return Status::LastSystemError();
    }
    *got = count;
    return Status();
  }

 private:
  ScopedHandle file_;
};

class WinWritableFile final : public WritableFile {
 public:
  explicit WinWritableFile(ScopedHandle file) : file_(std::move(file)) {}

  Status Write(const char* data, size_t size) override {
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(file_.get(), data,
                     static_cast<DWORD>(std::min(size, kMaxChunk)), &written,
                     nullptr)) {
        return Status::LastSystemError();
      }
      // A call that succeeds but moves nothing would make this loop spin forever, so it is
      // reported as a write fault.
      if (written == 0) {
        return Status::SystemError(ERROR_WRITE_FAULT);
      }
      data += written;
      size -= written;
    }
    return Status();
  }

  Status Sync() override {
    return FlushFileBuffers(file_.get()) ? Status() : Status::LastSystemError();
  }

  Status Close() override {
    // Releasing first takes the handle away from file_, so it is not closed a second time on
    // destruction, and the result of this close can be reported.
    return CloseHandle(file_.release()) ? Status() : Status::LastSystemError();
  }

 private:
  ScopedHandle file_;
};

// Splits a 64-bit byte offset into OVERLAPPED's low and high halves. For example, 0x100000005
// gives Offset 5 and OffsetHigh 1.
OVERLAPPED AtByte(uint64_t byte) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(byte);
  at.OffsetHigh = static_cast<DWORD>(byte >> 32);
  return at;
}

class WinFileLock final : public FileLock {
 public:
  WinFileLock(ScopedHandle file, uint64_t byte)
      : file_(std::move(file)), byte_(byte) {}
  // Unlocks the one byte that TryLock locked at byte_. The handle is closed only afterwards, when
  // file_ is destroyed after this body.
  ~WinFileLock() override {
    OVERLAPPED at = AtByte(byte_);
    UnlockFileEx(file_.get(), 0, 1, 0, &at);
  }

 private:
  ScopedHandle file_;
  uint64_t byte_;
};

class WinFileSystem final : public FileSystem {
 public:
  Status OpenForReading(const NativePath& path,
                        std::unique_ptr<ReadableFile>* file) override {
    ScopedHandle handle;
    const Status status =
        OpenRegular(path, GENERIC_READ, OPEN_EXISTING, &handle);
    if (status.ok()) {
      *file = std::make_unique<WinReadableFile>(std::move(handle));
    }
    return status;
  }

  // CREATE_NEW fails when the path exists, with an error IsAlreadyThere recognizes, so an existing
  // file is never truncated. Unlike reading, this path makes no regular-file check.
  Status CreateNew(const NativePath& path,
                   std::unique_ptr<WritableFile>* file) override {
    ScopedHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!handle) {
      return Status::LastSystemError();
    }
    *file = std::make_unique<WinWritableFile>(std::move(handle));
    return Status();
  }

  // An existing `to` is overwritten, and MOVEFILE_WRITE_THROUGH makes the call return only after
  // the move is flushed to disk.
  Status Replace(const NativePath& from, const NativePath& to) override {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? Status()
               : Status::LastSystemError();
  }

  Status Remove(const NativePath& path) override {
    return DeleteFileW(path.c_str()) ? Status() : Status::LastSystemError();
  }

  Status List(const NativePath& folder,
              std::vector<NativePath>* names) override {
    struct FindCloser {
      void operator()(HANDLE find) const { FindClose(find); }
    };
    WIN32_FIND_DATAW entry;
    // The \* pattern matches every entry of the folder. The search handle is owned by find right
    // after this, so every return below closes it.
    HANDLE raw = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (raw == INVALID_HANDLE_VALUE) {
      return Status::LastSystemError();
    }
    const std::unique_ptr<void, FindCloser> find(raw);
    std::vector<NativePath> found;
    do {
      const NativePath name = entry.cFileName;
      if (name != L"." && name != L"..") {
        found.push_back(name);
      }
    } while (FindNextFileW(raw, &entry));
    // A complete listing ends with ERROR_NO_MORE_FILES, and any other error means the listing
    // stopped early. *names is set only after a complete listing.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      return Status::LastSystemError();
    }
    *names = std::move(found);
    return Status();
  }

  Status TryLock(const NativePath& path, uint64_t byte,
                 std::unique_ptr<FileLock>* lock) override {
    ScopedHandle handle;
    // OPEN_ALWAYS creates the lock file when it is missing.
    const Status status =
        OpenRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &handle);
    if (!status.ok()) {
      return status;
    }
    OVERLAPPED at = AtByte(byte);
    // The lock is exclusive, one byte long, and fails at once instead of waiting. A byte held
    // through another handle ends here with the error that ClassifyLockFailure maps to
    // kHeldElsewhere, and the handle closes on return.
    if (!LockFileEx(handle.get(),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                    0, &at)) {
      return Status::LastSystemError();
    }
    *lock = std::make_unique<WinFileLock>(std::move(handle), byte);
    return Status();
  }
};

}  // namespace

Status Status::LastSystemError() {
  return SystemError(static_cast<int>(GetLastError()));
}

// A refusal's text wins over any code, and code 0 means success and gives empty text. Otherwise
// the system formats the code into a buffer it allocates, which owned frees. The result reads as
// the system text followed by " (error 5)" or whichever code it was.
std::string Status::ToString() const {
  if (refusal_ != nullptr) {
    return refusal_;
  }
  if (code_ == 0) {
    return std::string();
  }
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code_), 0, reinterpret_cast<wchar_t*>(&raw),
      0, nullptr);
  struct LocalFreer {
    void operator()(wchar_t* memory) const { LocalFree(memory); }
  };
  const std::unique_ptr<wchar_t, LocalFreer> owned(raw);
  NativePath text = length > 0 && owned ? NativePath(owned.get(), length)
                                        : NativePath(L"Unknown error");
  // The system's texts end in a line break.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' ||
                           text.back() == L' ')) {
    text.pop_back();
  }
  return NativeToUtf8(text) + " (error " +
         std::to_string(static_cast<unsigned long>(code_)) + ")";
}

LockFailure ClassifyLockFailure(const Status& status) {
  switch (status.code()) {
    case ERROR_LOCK_VIOLATION:
      return LockFailure::kHeldElsewhere;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return LockFailure::kUnsupported;
    default:
      return LockFailure::kOther;
  }
}

bool IsSharingRefusal(const Status& status) {
  return status.code() == ERROR_SHARING_VIOLATION ||
         status.code() == ERROR_ACCESS_DENIED ||
         status.code() == ERROR_LOCK_VIOLATION;
}

bool IsFileMissing(const Status& status) {
  return status.code() == ERROR_FILE_NOT_FOUND;
}

bool IsAlreadyThere(const Status& status) {
  return status.code() == ERROR_FILE_EXISTS ||
         status.code() == ERROR_ALREADY_EXISTS;
}

// The function-local static is built on the first call and shared by every caller.
FileSystem& DefaultFileSystem() {
  static vellmaris::NoDestructor<WinFileSystem> files;
  return *files;
}

}  // namespace firebase::platform
