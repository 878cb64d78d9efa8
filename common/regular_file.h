// Reading a whole regular file by its native path (UTF-8 on POSIX, UTF-16 on
// Windows) while other processes may read, write, replace or delete it. A
// path that is not a regular file (a folder, a FIFO or pipe, a device) is
// turned away without ever blocking and without being read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vellmaris {

// std::wstring on Windows, std::string elsewhere.
using NativePath = std::filesystem::path::string_type;

enum class ReadFileResult {
  // `contents` holds the whole file.
  kRead,
  // Missing, unreadable, not a regular file, or an empty path.
  kUnopenable,
  kSizeUnknown,
  // Larger than the limit; nothing was read.
  kTooLarge,
  // The read ended early (an error, or the file shrank meanwhile): `contents`
  // holds the bytes read.
  kShortRead,
};

// Reads the file at `path` into `contents` when it holds at most `max_size`
// bytes. `contents` is changed only for kRead and kShortRead.
ReadFileResult ReadRegularFile(const NativePath& path, size_t max_size,
                               std::string* contents);

}  // namespace vellmaris
