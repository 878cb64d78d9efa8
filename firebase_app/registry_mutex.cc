#include "firebase_app/registry_mutex.h"

#include "base/no_destructor.h"

namespace firebase {
namespace {

// Created before main, like a static mutex would be.
// NOLINTNEXTLINE(cert-err58-cpp): failing before main is fatal anyway
[[maybe_unused]] const bool kMutexCreatedAtStartUp = (registry_mutex(), true);

}  // namespace

Mutex& registry_mutex() {
  static vellmaris::NoDestructor<Mutex> mutex(Mutex::kModeRecursive);
  return *mutex;
}

}  // namespace firebase
