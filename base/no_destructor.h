// Process-wide objects that must stay usable until the very end of the
// process: constructed on first use (thread-safe as a function-local static),
// never destroyed, so no exit-time destructor can pull them away from a late
// caller.
#pragma once

#include <new>
#include <utility>

namespace vellmaris {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return *get(); }
  T* operator->() { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace vellmaris
