/*
 * Reads a whole regular file on Windows. It opens the file sharing read, write and delete, so
 * other processes may still change, replace or remove it, turns away anything that is not a disk
 * file or is a folder, and then reads the reported size in chunks.
 */
#include "common/regular_file.h"

#include "common/win32.h"

#include <algorithm>
#include <cstdint>

#include "common/scoped_handle_win.h"

namespace vellmaris {

ReadFileResult ReadRegularFile(const NativePath& path, size_t max_size,
                               std::string* contents) {
  if (path.empty()) {
    return ReadFileResult::kUnopenable;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
  ScopedHandle file(
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Pipes, consoles and other character devices could block a read or never
  // end; only files on a disk count.
  BY_HANDLE_FILE_INFORMATION info = {};
  // GetFileType is asked first, so a pipe or console is refused before any information call is
  // made on it.
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ReadFileResult::kUnopenable;
  }
  LARGE_INTEGER size = {};
  // A negative size counts as unknown, rather than being cast below into a huge unsigned number.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    return ReadFileResult::kSizeUnknown;
  }
  if (static_cast<uint64_t>(size.QuadPart) > max_size) {
    return ReadFileResult::kTooLarge;
  }
  contents->assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < contents->size()) {
    // ReadFile takes a DWORD count, so each request is capped at 1 GiB; a 3 GiB file, where size_t
    // allows it, takes three reads.
    const DWORD request =
        static_cast<DWORD>(std::min<size_t>(contents->size() - done, 1u << 30));
    DWORD got = 0;
    // A successful read of zero bytes means the file ended early. Like a failed read, it keeps the
    // bytes read so far.
    if (!ReadFile(file.get(), &(*contents)[done], request, &got, nullptr) ||
        got == 0) {
      contents->resize(done);
      return ReadFileResult::kShortRead;
    }
    done += got;
  }
  return ReadFileResult::kRead;
}

}  // namespace vellmaris
