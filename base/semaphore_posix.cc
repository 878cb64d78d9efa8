/*
 * Keeps the count in a mutex-guarded integer and wakes waiters through a condition variable: Post
 * raises the count and signals one waiter, and Wait and TimedWait sleep until the count is
 * positive and then take one.
 */
#include "base/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/assertion.h"

namespace firebase {

// A count under a mutex: waits measure time on the monotonic clock, which
// sem_timedwait cannot.
struct Semaphore::Native {
  std::mutex mutex;
  std::condition_variable posted;
  int64_t count = 0;
};

Semaphore::Semaphore(int32_t initial_count)
    : native_(std::make_unique<Native>()) {
  // As CreateSemaphoreA refuses it.
  if (initial_count < 0) {
    vellmaris::AssertionFailed("Semaphore: a negative initial count");
  }
  native_->count = initial_count;
}

Semaphore::~Semaphore() = default;

void Semaphore::Post() {
  {
    std::lock_guard<std::mutex> lock(native_->mutex);
    // Posts beyond 2147483647 are dropped, the same maximum the Windows semaphore is created with.
    if (native_->count < 2147483647) {
      ++native_->count;
    }
  }
  // Notified after the lock is released, so the woken waiter need not block again on the mutex.
  native_->posted.notify_one();
}

void Semaphore::Wait() {
  std::unique_lock<std::mutex> lock(native_->mutex);
  native_->posted.wait(lock, [this] { return native_->count > 0; });
  --native_->count;
}

bool Semaphore::TimedWait(int32_t milliseconds) {
  std::unique_lock<std::mutex> lock(native_->mutex);
  if (!native_->posted.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return native_->count > 0; })) {
    return false;
  }
  --native_->count;
  return true;
}

}  // namespace firebase
