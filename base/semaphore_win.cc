#include "base/semaphore.h"

#include "base/win32.h"

#include <cstdio>

#include "base/assertion.h"
#include "base/scoped_handle.h"

namespace firebase {
namespace {

// A semaphore that could not be made, or a wait that failed, would let
// Wait return at once without a count: the process stops instead.
[[noreturn]] void Failed(const char* call) {
  char text[96];
  std::snprintf(text, sizeof(text), "Semaphore: %s failed (error %lu)", call,
                GetLastError());
  vellmaris::AssertionFailed(text);
}

}  // namespace

struct Semaphore::Native {
  firebase::platform::ScopedHandle handle;
};

Semaphore::Semaphore(int32_t initial_count)
    : native_(std::make_unique<Native>()) {
  native_->handle.reset(
      CreateSemaphoreA(nullptr, initial_count, 2147483647, nullptr));
  if (!native_->handle) {
    Failed("CreateSemaphoreA");
  }
}

Semaphore::~Semaphore() = default;

void Semaphore::Post() { ReleaseSemaphore(native_->handle.get(), 1, nullptr); }

void Semaphore::Wait() {
  if (WaitForSingleObject(native_->handle.get(), INFINITE) != WAIT_OBJECT_0) {
    Failed("WaitForSingleObject");
  }
}

bool Semaphore::TimedWait(int32_t milliseconds) {
  switch (WaitForSingleObject(native_->handle.get(),
                              static_cast<DWORD>(milliseconds))) {
    case WAIT_OBJECT_0:
      return true;
    case WAIT_TIMEOUT:
      return false;
    default:
      Failed("WaitForSingleObject");
  }
}

}  // namespace firebase
