/*
 * Checks and removes plain files of one folder. OpenPlainFile opens the named entry without
 * following a reparse point. Through that one handle it reads the attributes, the link count and
 * the final path, and it keeps the handle only when every check passes. IsPlainFileIn opens with
 * no access beyond reading attributes and then drops the handle. RemovePlainFileIn asks for DELETE
 * in the same open and marks that handle for deletion, so the file checked is the file removed.
 */
#include "base/plain_file.h"

#include "base/win32.h"

#include "base/scoped_handle.h"

namespace firebase::platform {
namespace {

// Every open shares read, write and delete, so a handle another program holds on the file or
// folder does not fail the open with a sharing error.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Anything but a plain file.
constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_REPARSE_POINT |
                            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE;

// The path the system resolved the handle to; empty when unknown.
std::wstring FinalPath(HANDLE handle) {
  // With no buffer the call returns the size needed, counting the terminating null.
  const DWORD size =
      GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) {
    return std::wstring();
  }
  std::wstring path(size, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), size,
                                                 FILE_NAME_NORMALIZED);
  // On success the call returns the length without the null. A length of size or more means the
  // path grew between the two calls, and then the result is dropped rather than cut.
  if (length == 0 || length >= size) {
    return std::wstring();
  }
  path.resize(length);
  return path;
}

Status OpenPlainFile(const NativePath& folder, const NativePath& name,
                     DWORD access, ScopedHandle* file) {
  // Only a bare name passes. An empty name, a dot entry, a separator or a colon is refused before
  // anything is opened, so "..\\elsewhere" never leaves the folder.
  if (name.empty() || name == L"." || name == L".." ||
      name.find_first_of(L"\\/:") != NativePath::npos) {
    return Status::Refused("not a file name");
  }
  // BACKUP_SEMANTICS is needed to open a folder at all. The folder's own final path is taken so
  // that links above the folder do not count against the file.
  ScopedHandle folder_handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                         kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder_handle) {
    return Status::LastSystemError();
  }
  const std::wstring folder_path = FinalPath(folder_handle.get());
  // Windows opens a link itself here; Wine follows a symbolic link of the
  // host system anyway, which the final path then shows.
  file->reset(CreateFileW(
      (folder + L"\\" + name).c_str(), access | FILE_READ_ATTRIBUTES, kShareAll,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!*file) {
    return Status::LastSystemError();
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  // On failure the handle is reset before returning, so a caller never keeps a file that was not
  // checked.
  if (!GetFileInformationByHandle(file->get(), &info)) {
    const Status failed = Status::LastSystemError();
    file->reset();
    return failed;
  }
  const char* refusal = nullptr;
  // Refuses folders, reparse points, read-only files and devices, and any handle whose type is not
  // a disk file.
  if ((info.dwFileAttributes & kNotPlain) != 0 ||
      GetFileType(file->get()) != FILE_TYPE_DISK) {
    refusal = "not a plain writable file";
  } else if (info.nNumberOfLinks != 1) {
    // A second hard link means the same data also has another name, possibly outside the folder.
    refusal = "a file with more than one name";
  } else if (folder_path.empty() ||
             FinalPath(file->get()) != folder_path + L"\\" + name) {
    // The file's final path must equal the folder's final path, a backslash and the name exactly,
    // with case compared too. For folder C:\data and name log it must resolve to C:\data\log. An
    // unknown folder path refuses every file.
    refusal = "reached through a link";
  }
  if (refusal != nullptr) {
    file->reset();
    return Status::Refused(refusal);
  }
  return Status();
}

}  // namespace

// No access is asked for beyond attributes, so the check changes nothing.
bool IsPlainFileIn(const NativePath& folder, const NativePath& name) {
  ScopedHandle file;
  return OpenPlainFile(folder, name, 0, &file).ok();
}

Status RemovePlainFileIn(const NativePath& folder, const NativePath& name) {
  ScopedHandle file;
  // DELETE is asked for in the very open that is checked, so the disposition below acts on the
  // checked file.
  const Status opened = OpenPlainFile(folder, name, DELETE, &file);
  if (!opened.ok()) {
    return opened;
  }
  // The file goes once every handle to it is closed, here when `file` leaves scope, unless another
  // program still holds it open.
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                  sizeof(disposition))) {
    return Status::LastSystemError();
  }
  return Status();
}

}  // namespace firebase::platform
