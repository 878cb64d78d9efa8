#include "base/mutex.h"

#include <pthread.h>

#include "base/assertion.h"

namespace firebase {

struct Mutex::Native {
  pthread_mutex_t mutex;
};

Mutex::Mutex(Mode mode) : native_(std::make_unique<Native>()) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, (mode & kModeRecursive) != 0
                                             ? PTHREAD_MUTEX_RECURSIVE
                                             : PTHREAD_MUTEX_NORMAL);
  pthread_mutex_init(&native_->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() { pthread_mutex_destroy(&native_->mutex); }

void Mutex::Acquire() {
  const int ret = pthread_mutex_lock(&native_->mutex);
  if (ret != 0) {
    vellmaris::AssertionFailed("ret == 0");
  }
}

void Mutex::Release() { pthread_mutex_unlock(&native_->mutex); }

}  // namespace firebase
