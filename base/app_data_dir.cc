/*
 * Builds an app's folder path below the per-user folder: the name is checked, split on '/' into
 * levels, and each level is appended to the platform's per-user folder and created on the way when
 * asked. The result is converted back to UTF-8, and any failure gives an empty string.
 */
#include "base/app_data_dir.h"

#include "base/internal/error_text.h"
#include "base/internal/per_user_folder.h"

namespace firebase {

std::vector<std::string> SplitPath(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t at = 0;
  // Delimiters are skipped one unit at a time, so "a//b/" gives {"a", "b"} and "///" gives
  // nothing.
  while (at < text.size()) {
    if (text[at] == delimiter) {
      ++at;
      continue;
    }
    const size_t end = text.find(delimiter, at);
    const size_t stop = end == std::string::npos ? text.size() : end;
    pieces.push_back(text.substr(at, stop - at));
    at = stop;
  }
  return pieces;
}

namespace {

std::string AppDataFolder(const char* app_name, bool create,
                          std::string* error) {
  if (app_name == nullptr || *app_name == '\0') {
    internal::SetErrorText(error, "AppDataDir failed: no app_name provided");
    return std::string();
  }
  const std::string name(app_name);
  if (name.find('\\') != std::string::npos) {
    internal::SetErrorText(
        error,
        "AppDataDir failed: app_name should not contain backward slashes");
    return std::string();
  }
  NativePath path;
  if (!internal::PerUserFolder(&path, error) || path.empty()) {
    return std::string();
  }
  // The levels are joined with forward slashes on every platform.
  for (const std::string& piece : SplitPath(name, '/')) {
    path += NativePath(1, '/') + Utf8ToNative(piece);
    // Levels are created top down, so each parent exists before its child; a failure stops at that
    // level and returns empty.
    if (create && !CreateDirectoryIfMissing(path, error)) {
      return std::string();
    }
  }
  return NativeToUtf8(path, error);
}

}  // namespace

std::string AppDataDir(const char* app_name, std::string* error) {
  return AppDataFolder(app_name, /*create=*/true, error);
}

std::string AppDataPath(const char* app_name, std::string* error) {
  return AppDataFolder(app_name, /*create=*/false, error);
}

}  // namespace firebase
