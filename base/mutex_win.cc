#include "base/mutex.h"

#include "base/win32.h"

#include <atomic>

#include "base/assertion.h"
#include "base/scoped_handle.h"

namespace firebase {

// Ownership is counted in user space, and the kernel semaphore is waited on
// and posted only when another thread holds the mutex: an uncontended
// acquisition makes no system call. Under Wine every wait on a kernel object
// is a round trip to the server, which made each log line cost two of them.
struct Mutex::Native {
  explicit Native(Mode mode) : mode(mode) {}
  const Mode mode;
  // Threads that hold the mutex or wait for it.
  std::atomic<long> contenders{0};
  // The holder's thread id, 0 when free; read without the mutex only by the
  // thread that compares it with its own id.
  std::atomic<DWORD> owner{0};
  // How often the holder has acquired it; touched only by the holder.
  long depth = 0;
  platform::ScopedHandle wake{CreateSemaphoreA(nullptr, 0, LONG_MAX, nullptr)};
};

Mutex::Mutex(Mode mode) : native_(std::make_unique<Native>(mode)) {}

Mutex::~Mutex() = default;

void Mutex::Acquire() {
  Native& native = *native_;
  const DWORD self = GetCurrentThreadId();
  if ((native.mode & kModeRecursive) != 0 &&
      native.owner.load(std::memory_order_relaxed) == self) {
    ++native.depth;
    return;
  }
  if (native.contenders.fetch_add(1, std::memory_order_acquire) > 0) {
    // Held: the holder's Release posts once for each waiter.
    const DWORD ret = WaitForSingleObject(native.wake.get(), INFINITE);
    if (ret != WAIT_OBJECT_0) {
      vellmaris::AssertionFailed("ret == ((((DWORD )0x00000000L) ) + 0 )");
    }
  }
  native.owner.store(self, std::memory_order_relaxed);
  native.depth = 1;
}

void Mutex::Release() {
  Native& native = *native_;
  if (--native.depth > 0) {
    return;
  }
  native.owner.store(0, std::memory_order_relaxed);
  if (native.contenders.fetch_sub(1, std::memory_order_release) > 1) {
    ReleaseSemaphore(native.wake.get(), 1, nullptr);
  }
}

}  // namespace firebase
