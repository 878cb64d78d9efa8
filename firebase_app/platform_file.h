// Whole-file reading by UTF-8 path (UTF-16 on Windows), with other readers
// and writers allowed.
#pragma once

#include <cstddef>
#include <string>

namespace firebase {

// Reads the whole of the regular file at `path` into `contents` when it holds
// at most `max_size` bytes. Anything else fails without blocking and without
// a message: a missing or unreadable file, one that is larger, a read that
// comes up short, and every path that is not a regular file (a directory, a
// FIFO or pipe, a device).
bool ReadRegularFile(const std::string& path, size_t max_size,
                     std::string* contents);

}  // namespace firebase
