// Owns one operating-system handle: a file descriptor on POSIX, a kernel
// object HANDLE on Windows. The traits say what "no handle" is and how to
// close one; closing keeps the caller's errno / last error intact, so a
// failure can still be read after the handle is let go.
#pragma once

#ifdef _WIN32
#include "base/win32.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace firebase::platform {

template <typename Traits>
class ScopedGeneric {
 public:
  using Handle = typename Traits::Handle;

  ScopedGeneric() = default;
  // Takes ownership of `handle`.
  explicit ScopedGeneric(Handle handle) : handle_(handle) {}
  ~ScopedGeneric() { reset(); }

  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ScopedGeneric(ScopedGeneric&& other) noexcept : handle_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::IsValid(handle_); }

  [[nodiscard]] Handle release() {
    const Handle handle = handle_;
    handle_ = Traits::Invalid();
    return handle;
  }

  // Closes the current handle, if any, and takes `handle`.
  void reset(Handle handle = Traits::Invalid()) {
    if (Traits::IsValid(handle_)) {
      Traits::Close(handle_);
    }
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

#ifdef _WIN32
struct HandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  // The APIs disagree on which of the two reports failure.
  static bool IsValid(Handle handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }
  static void Close(Handle handle) {
    const DWORD last_error = GetLastError();
    CloseHandle(handle);
    SetLastError(last_error);
  }
};
using ScopedHandle = ScopedGeneric<HandleTraits>;
#else
struct FdTraits {
  using Handle = int;
  static Handle Invalid() { return -1; }
  static bool IsValid(Handle fd) { return fd >= 0; }
  static void Close(Handle fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
};
using ScopedFd = ScopedGeneric<FdTraits>;
#endif

}  // namespace firebase::platform
