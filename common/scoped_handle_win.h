// Owns one Win32 kernel handle (mutex, semaphore, file). Both null and
// INVALID_HANDLE_VALUE count as empty, since the APIs disagree on which one
// reports failure.
#pragma once

#include "common/win32.h"

namespace vellmaris {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  // Takes ownership of `handle`.
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Close(); }

  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }

  static bool IsValid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return IsValid(handle_); }

  [[nodiscard]] HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

  // Closes the current handle first; keeps the caller's last error intact.
  void reset(HANDLE handle = nullptr) {
    const DWORD last_error = GetLastError();
    Close();
    handle_ = handle;
    SetLastError(last_error);
  }

 private:
  void Close() {
    if (IsValid(handle_)) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

  HANDLE handle_ = nullptr;
};

}  // namespace vellmaris
