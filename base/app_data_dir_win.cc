/*
 * Gives Windows the per-user folder from the known local application data folder and creates
 * directories with CreateDirectoryW, where an existing directory counts as success. The shell
 * returns its string in task memory, which a unique_ptr with CoTaskMemFreer releases.
 */
#include "base/app_data_dir.h"

#include "base/win32.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "base/internal/error_text.h"
#include "base/internal/per_user_folder.h"

namespace firebase {

using internal::SetErrorText;
namespace {

struct CoTaskMemFreer {
  // Lets unique_ptr release the shell's string with the allocator that made it.
  void operator()(wchar_t* memory) const { CoTaskMemFree(memory); }
};

}  // namespace

bool CreateDirectoryIfMissing(const NativePath& path, std::string* error) {
  if (CreateDirectoryW(path.c_str(), nullptr)) {
    return true;
  }
  // ERROR_ALREADY_EXISTS also covers files, so the attributes decide whether the name is a
  // directory.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      SetErrorText(error, "Could not create directory " + NativeToUtf8(path));
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return true;
    }
    SetErrorText(error, "Could not create directory " + NativeToUtf8(path) +
                            ": non-directory already exists");
    return false;
  }
  SetErrorText(error, "Could not create directory " + NativeToUtf8(path));
  return false;
}

namespace internal {

bool PerUserFolder(NativePath* folder, std::string* error) {
  wchar_t* raw_folder = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw_folder);
  // Freed in every case, also on failure.
  const std::unique_ptr<wchar_t, CoTaskMemFreer> owned(raw_folder);
  if (FAILED(result)) {
    SetErrorText(error,
                 "Failed to find the local application data directory (error "
                 "code: " +
                     std::to_string(static_cast<long>(result)) + ")");
    return false;
  }
  *folder = owned ? owned.get() : L"";
  return true;
}

}  // namespace internal

}  // namespace firebase
