#include "base/program_path.h"

#include <unistd.h>

#include <cerrno>

namespace firebase::platform {

Status ProgramPath(NativePath* path) {
  NativePath buffer(256, '\0');
  // readlink cuts a longer target without saying so: a full buffer is tried
  // again with a larger one.
  for (;;) {
    const ssize_t length =
        readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return Status::SystemError(errno);
    }
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      *path = std::move(buffer);
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace firebase::platform
