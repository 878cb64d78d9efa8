/*
 * Win32 Mutex: the recursive mode uses a kernel mutex, which its owning thread may wait on again.
 * The other mode uses a semaphore of count one, which a second wait from the same thread blocks
 * on.
 */
#include "firebase_app/mutex.h"

#include "common/win32.h"

#include "firebase_app/log.h"
#include "firebase_app/platform/scoped_handle.h"

namespace firebase {

// A Win32 mutex (recursive) or a semaphore of one count (non-recursive).
struct Mutex::Native {
  firebase::platform::ScopedHandle handle;
};

Mutex::Mutex(Mode mode) : mode_(mode), native_(std::make_unique<Native>()) {
  native_->handle.reset((mode & kModeRecursive) != 0
                            ? CreateMutexA(nullptr, FALSE, nullptr)
                            : CreateSemaphoreA(nullptr, 1, 1, nullptr));
}

Mutex::~Mutex() = default;

void Mutex::Acquire() {
  const DWORD ret = WaitForSingleObject(native_->handle.get(), INFINITE);
  if (ret != WAIT_OBJECT_0) {
    LogAssert("ret == ((((DWORD )0x00000000L) ) + 0 )");
  }
}

void Mutex::Release() {
  // mode_ is fixed at construction, so Release always signals the same kind of object that the
  // constructor created.
  if ((mode_ & kModeRecursive) != 0) {
    ReleaseMutex(native_->handle.get());
  } else {
    ReleaseSemaphore(native_->handle.get(), 1, nullptr);
  }
}

}  // namespace firebase
