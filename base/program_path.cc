/*
 * Cuts a path to its folder; on Windows both slashes separate, elsewhere only '/'.
 */
#include "base/program_path.h"

namespace firebase::platform {

NativePath FolderOf(const NativePath& path) {
#ifdef _WIN32
  const size_t last = path.find_last_of(L"\\/");
#else
  const size_t last = path.rfind('/');
#endif
  return last == NativePath::npos ? NativePath() : path.substr(0, last);
}

}  // namespace firebase::platform
