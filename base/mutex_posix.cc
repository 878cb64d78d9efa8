#include "base/mutex.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>

#include "base/assertion.h"

namespace firebase {
namespace {

[[noreturn]] void Failed(const char* call, int error) {
  char text[96];
  std::snprintf(text, sizeof(text), "Mutex: %s failed (error %d)", call, error);
  vellmaris::AssertionFailed(text);
}

}  // namespace

// Robust, so that a holder that ends is reported to the next Acquire instead
// of leaving it waiting forever; error-checking when not recursive, so that
// acquiring it again and releasing it without holding it are reported too.
struct Mutex::Native {
  pthread_mutex_t mutex;
};

Mutex::Mutex(Mode mode) : native_(std::make_unique<Native>()) {
  const auto check = [](const char* call, int error) {
    if (error != 0) {
      Failed(call, error);
    }
  };
  pthread_mutexattr_t attributes;
  check("pthread_mutexattr_init", pthread_mutexattr_init(&attributes));
  check("pthread_mutexattr_settype",
        pthread_mutexattr_settype(&attributes, (mode & kModeRecursive) != 0
                                                   ? PTHREAD_MUTEX_RECURSIVE
                                                   : PTHREAD_MUTEX_ERRORCHECK));
  check("pthread_mutexattr_setrobust",
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST));
  check("pthread_mutex_init", pthread_mutex_init(&native_->mutex, &attributes));
  pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() { pthread_mutex_destroy(&native_->mutex); }

void Mutex::Acquire() {
  const int error = pthread_mutex_lock(&native_->mutex);
  switch (error) {
    case 0:
      return;
    case EOWNERDEAD:
      vellmaris::AssertionFailed("a thread ended while holding a Mutex");
    case EDEADLK:
      vellmaris::AssertionFailed(
          "a thread acquired a non-recursive Mutex it already holds");
    default:
      Failed("pthread_mutex_lock", error);
  }
}

void Mutex::Release() {
  const int error = pthread_mutex_unlock(&native_->mutex);
  if (error == EPERM) {
    vellmaris::AssertionFailed(
        "a Mutex released by a thread that does not hold it");
  }
  if (error != 0) {
    Failed("pthread_mutex_unlock", error);
  }
}

}  // namespace firebase
