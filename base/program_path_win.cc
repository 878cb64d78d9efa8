#include "base/program_path.h"

#include "base/win32.h"

namespace firebase::platform {

Status ProgramPath(NativePath* path) {
  NativePath buffer(MAX_PATH, L'\0');
  // Paths may be longer than MAX_PATH; the call cuts them without failing.
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return Status::LastSystemError();
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      *path = std::move(buffer);
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace firebase::platform
