// C stdio files opened by UTF-8 path (UTF-16 on Windows), in binary mode,
// with other readers and writers allowed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace firebase {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

// `mode` is a C mode without the 'b', which is added. Null on failure.
ScopedFile OpenFile(const std::string& path, const char* mode);

// The file's size from a seek to its end, or -1 when it cannot be found.
// Leaves the position at the end.
int64_t SizeBySeekingToEnd(std::FILE* file);

// Moves back to the start; false on failure.
bool SeekToStart(std::FILE* file);

}  // namespace firebase
