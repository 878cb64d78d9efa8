#include "firebase_app/platform_file.h"

#include "common/win32.h"

#include <algorithm>
#include <cstdint>

#include "common/scoped_handle_win.h"
#include "firebase_app/platform_text.h"

namespace firebase {

bool ReadRegularFile(const std::string& path, size_t max_size,
                     std::string* contents) {
  const NativeString wide_path = Utf8ToNative(path);
  if (wide_path.empty()) {
    return false;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
  vellmaris::ScopedHandle file(
      CreateFileW(wide_path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return false;
  }
  // Pipes, consoles and other character devices could block a read or never
  // end; only files on a disk count.
  BY_HANDLE_FILE_INFORMATION info = {};
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<uint64_t>(size.QuadPart) > max_size) {
    return false;
  }
  contents->assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < contents->size()) {
    const DWORD request =
        static_cast<DWORD>(std::min<size_t>(contents->size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), &(*contents)[done], request, &got, nullptr) ||
        got == 0) {
      return false;  // an error, or the file shrank meanwhile
    }
    done += got;
  }
  return true;
}

}  // namespace firebase
