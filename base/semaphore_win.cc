#include "base/semaphore.h"

#include "base/win32.h"

#include "base/scoped_handle.h"

namespace firebase {

struct Semaphore::Native {
  firebase::platform::ScopedHandle handle;
};

Semaphore::Semaphore(int32_t initial_count)
    : native_(std::make_unique<Native>()) {
  native_->handle.reset(
      CreateSemaphoreA(nullptr, initial_count, 2147483647, nullptr));
}

Semaphore::~Semaphore() = default;

void Semaphore::Post() { ReleaseSemaphore(native_->handle.get(), 1, nullptr); }

void Semaphore::Wait() { WaitForSingleObject(native_->handle.get(), INFINITE); }

bool Semaphore::TimedWait(int32_t milliseconds) {
  return WaitForSingleObject(native_->handle.get(),
                             static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

}  // namespace firebase
