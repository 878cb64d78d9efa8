#include "firebase_app/platform_file.h"

#include "common/win32.h"

#include <share.h>

#include "firebase_app/platform_text.h"

namespace firebase {

ScopedFile OpenFile(const std::string& path, const char* mode) {
  const NativeString wide_path = Utf8ToNative(path);
  const NativeString wide_mode = Utf8ToNative(std::string(mode) + "b");
  if (wide_path.empty()) {
    return nullptr;
  }
  return ScopedFile(_wfsopen(wide_path.c_str(), wide_mode.c_str(), _SH_DENYNO));
}

int64_t SizeBySeekingToEnd(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) {
    return -1;
  }
  return _ftelli64(file);
}

bool SeekToStart(std::FILE* file) { return _fseeki64(file, 0, SEEK_SET) == 0; }

}  // namespace firebase
