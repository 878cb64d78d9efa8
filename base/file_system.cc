#include "base/file_system.h"

#include <limits>
#include <utility>

namespace firebase::platform {

WholeFileRead ReadWholeFile(FileSystem& files, const NativePath& path,
                            size_t max_size, std::string* contents) {
  using Outcome = WholeFileRead::Outcome;
  std::unique_ptr<ReadableFile> file;
  Status status = files.OpenForReading(path, &file);
  if (!status.ok()) {
    return {Outcome::kUnopenable, status};
  }
  uint64_t size = 0;
  status = file->GetSize(&size);
  if (!status.ok()) {
    return {Outcome::kSizeUnknown, status};
  }
  if (size > max_size) {
    return {Outcome::kTooLarge, Status()};
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    size_t got = 0;
    status = file->Read(&bytes[done], bytes.size() - done, &got);
    if (!status.ok()) {
      return {Outcome::kReadFailed, status};
    }
    if (got == 0) {
      // Shrunk by someone else meanwhile, or a file whose size is not what
      // it holds: what was read is not the file.
      return {Outcome::kReadFailed,
              Status::Refused("the file ended before its size")};
    }
    done += got;
  }
  // A writer may have appended since the size was taken: the file ends
  // only where a read finds nothing more.
  for (;;) {
    char more[4096];
    size_t got = 0;
    status = file->Read(more, sizeof(more), &got);
    if (!status.ok()) {
      return {Outcome::kReadFailed, status};
    }
    if (got == 0) {
      break;
    }
    if (got > max_size - bytes.size()) {
      return {Outcome::kTooLarge, Status()};
    }
    bytes.append(more, got);
  }
  *contents = std::move(bytes);
  return {Outcome::kRead, Status()};
}

WholeFileRead ReadWholeFile(const NativePath& path, std::string* contents) {
  return ReadWholeFile(DefaultFileSystem(), path,
                       std::numeric_limits<size_t>::max(), contents);
}

}  // namespace firebase::platform
