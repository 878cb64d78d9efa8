#include "heartbeat/internal/heartbeat_file.h"

#include "common/win32.h"

#include <climits>
#include <string>

#include "common/scoped_handle_win.h"

namespace firebase::heartbeat::internal {
namespace {

// Another process may read, write, or replace the file while it is open.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk =
        static_cast<DWORD>(size < 0x40000000u ? size : 0x40000000u);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

bool TouchFile(const NativeString& path) {
  if (path.empty()) {
    return false;
  }
  vellmaris::ScopedHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                           kShareAll, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file);
}

ReadStatus ReadFileUpTo(const NativeString& path, size_t max_size,
                        std::string* contents) {
  if (path.empty()) {
    return ReadStatus::kCannotOpen;
  }
  vellmaris::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                           kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return ReadStatus::kCannotOpen;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    return ReadStatus::kUnknownSize;
  }
  if (static_cast<uint64_t>(size.QuadPart) > max_size) {
    return ReadStatus::kTooLarge;
  }
  contents->assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < contents->size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), contents->data() + done,
                  static_cast<DWORD>(contents->size() - done), &got, nullptr) ||
        got == 0) {
      break;
    }
    done += got;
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
  const NativeString temporary =
      path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  vellmaris::ScopedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE,
                                           kShareAll, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return ReplaceStatus::kCannotOpen;
  }
  const HeartbeatFileStore::WriteFunction write_bytes =
      [&file](const uint8_t* bytes, size_t count) {
        return WriteAll(file.get(), bytes, count);
      };
  const bool written =
      intercept ? intercept(data, size, write_bytes) : write_bytes(data, size);
  const bool flushed = written && FlushFileBuffers(file.get());
  file.reset();
  if (!flushed ||
      !MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return ReplaceStatus::kFailed;
  }
  return ReplaceStatus::kReplaced;
}

}  // namespace firebase::heartbeat::internal
