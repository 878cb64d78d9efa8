/*
 * Implements the heartbeat file operations with Win32 handles. Every opener goes through
 * CreateFileW with full sharing, and the two openers of existing files drop any handle that is not
 * a disk file or is a directory. File stores the HANDLE as an intptr_t, so CreateFileW's invalid
 * value maps onto File::kInvalid.
 */
#include "heartbeat/internal/heartbeat_file.h"

#include "common/win32.h"

namespace firebase::heartbeat::internal {
namespace {

// Another process may read, write, or replace the file while it is open.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.get()); }

File Adopt(HANDLE handle) {
  // INVALID_HANDLE_VALUE is File::kInvalid.
  return File(reinterpret_cast<intptr_t>(handle));
}

File Open(const NativeString& path, DWORD access, DWORD disposition) {
  // An empty path gives an invalid File without calling CreateFileW.
  if (path.empty()) {
    return File();
  }
  return Adopt(CreateFileW(path.c_str(), access, kShareAll, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all; this
// also refuses pipes and devices.
bool IsRegular(const File& file) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return file && GetFileType(Handle(file)) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(Handle(file), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

void File::Close() {
  if (handle_ != kInvalid) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kInvalid;
  }
}

File OpenOrCreateRegularFile(const NativeString& path) {
  File file = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  return IsRegular(file) ? std::move(file) : File();
}

File CreateNewFile(const NativeString& path) {
  return Open(path, GENERIC_WRITE, CREATE_NEW);
}

File OpenForRewrite(const NativeString& path) {
  File file = Open(path, GENERIC_WRITE, OPEN_EXISTING);
  return IsRegular(file) ? std::move(file) : File();
}

bool WriteAll(const File& file, const uint8_t* data, size_t size) {
  while (size > 0) {
    // WriteFile takes a DWORD length, so each call writes at most 0x40000000 bytes (1 GiB); a 3
    // GiB buffer needs at least three calls.
    const DWORD chunk =
        static_cast<DWORD>(size < 0x40000000u ? size : 0x40000000u);
    DWORD written = 0;
    // A zero count with success would never advance the loop, so it counts as a failure.
    if (!WriteFile(Handle(file), data, chunk, &written, nullptr) ||
        written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool TruncateHere(const File& file) { return SetEndOfFile(Handle(file)) != 0; }

bool FlushToDisk(const File& file) {
  return FlushFileBuffers(Handle(file)) != 0;
}

ReplaceResult MoveFileOver(const NativeString& from, const NativeString& to) {
  if (MoveFileExW(from.c_str(), to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ReplaceResult::kReplaced;
  }
  const DWORD error = GetLastError();
  // Access-denied and sharing violations mean another process has `to` open, so they are reported
  // as kInUse rather than kFailed.
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
             ? ReplaceResult::kInUse
             : ReplaceResult::kFailed;
}

bool TryLockFile(const File& file) {
  OVERLAPPED at = {};
  // Locks one byte at offset zero, taken from the zeroed OVERLAPPED. LOCKFILE_FAIL_IMMEDIATELY
  // makes a held lock return false at once instead of waiting.
  return LockFileEx(Handle(file),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                    0, &at) != 0;
}

void ReleaseFileLock(const File& file) {
  OVERLAPPED at = {};
  // Unlocks the same one-byte range at offset zero that TryLockFile locked.
  UnlockFileEx(Handle(file), 0, 1, 0, &at);
}

uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace firebase::heartbeat::internal
