// A mutex with a recursive and a non-recursive mode, and its scope guard.
// A failed wait is an assertion (it cannot happen for a valid mutex).
#pragma once

#include <memory>

namespace firebase {

class Mutex {
 public:
  enum Mode { kModeNonRecursive = 0, kModeRecursive = 1 };

  explicit Mutex(Mode mode = kModeRecursive);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Waits without time limit. In non-recursive mode a thread must not
  // acquire a mutex it already holds.
  void Acquire();
  void Release();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
  ~MutexLock() { mutex_.Release(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace firebase
