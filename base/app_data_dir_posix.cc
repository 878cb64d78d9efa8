/*
 * Finds the POSIX per-user data folder from the environment and creates directories with mkdir,
 * where an existing directory counts as success. PerUserFolder creates every level of the base
 * path, since a new account may lack it, and hands it back for app_data_dir.cc to extend.
 */
#include "base/app_data_dir.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

#include "base/internal/error_text.h"
#include "base/internal/per_user_folder.h"

namespace firebase {

using internal::SetErrorText;
namespace {

// $XDG_DATA_HOME, else $HOME/.local/share; empty with an error when neither
// gives an absolute path.
std::string DataHome(std::string* error) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home != '\0') {
    if (*data_home != '/') {
      SetErrorText(error, std::string("AppDataDir failed: XDG_DATA_HOME is not "
                                      "an absolute path: ") +
                              data_home);
      return std::string();
    }
    return data_home;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    SetErrorText(error,
                 "AppDataDir failed: neither XDG_DATA_HOME nor HOME is set");
    return std::string();
  }
  if (*home != '/') {
    SetErrorText(
        error,
        std::string("AppDataDir failed: HOME is not an absolute path: ") +
            home);
    return std::string();
  }
  return std::string(home) + "/.local/share";
}

}  // namespace

bool CreateDirectoryIfMissing(const NativePath& path, std::string* error) {
  // The mode 0755 is narrowed by the process umask; success means a new directory was made.
  if (mkdir(path.c_str(), 0755) == 0) {
    return true;
  }
  // EEXIST only says that some entry has the name, so stat decides whether it is a directory or,
  // say, a file in the way.
  if (errno == EEXIST) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      SetErrorText(error, "Could not create directory " + path);
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      return true;
    }
    SetErrorText(error, "Could not create directory " + path +
                            ": non-directory already exists");
    return false;
  }
  SetErrorText(error, "Could not create directory " + path);
  return false;
}

namespace internal {

bool PerUserFolder(NativePath* folder, std::string* error) {
  const std::string base = DataHome(error);
  if (base.empty()) {
    return false;
  }
  // Unlike Windows' known folder, the base may not exist yet on a new
  // account: it is created like the levels below it.
  std::string path;
  // SplitPath drops the empty piece before the leading '/', and the loop puts the slash back:
  // "/home/u/.local/share" is built as "/home", then "/home/u", and so on, each created if
  // missing.
  for (const std::string& piece : SplitPath(base, '/')) {
    path += "/" + piece;
    if (!CreateDirectoryIfMissing(path, error)) {
      return false;
    }
  }
  *folder = path;
  return true;
}

}  // namespace internal

}  // namespace firebase
