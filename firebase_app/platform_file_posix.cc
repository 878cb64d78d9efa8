#include "firebase_app/platform_file.h"

#include <sys/types.h>

namespace firebase {

ScopedFile OpenFile(const std::string& path, const char* mode) {
  if (path.empty()) {
    return nullptr;
  }
  return ScopedFile(
      std::fopen(path.c_str(), (std::string(mode) + "b").c_str()));
}

int64_t SizeBySeekingToEnd(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) {
    return -1;
  }
  return ftello(file);
}

bool SeekToStart(std::FILE* file) { return fseeko(file, 0, SEEK_SET) == 0; }

}  // namespace firebase
