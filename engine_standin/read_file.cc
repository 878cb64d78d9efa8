
/*
 * Reads a whole file by its UTF-8 path, converting the path to the native form first; any failure
 * of the read gives an absent result.
 */
#include "base/file_system.h"
#include "base/text.h"
#include "engine_standin/internal/platform.h"

namespace flutter_standin {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::string text;
  if (!firebase::platform::ReadWholeFile(firebase::Utf8ToNative(path), &text)
           .ok()) {
    return std::nullopt;
  }
  return text;
}

}  // namespace flutter_standin
