// A mutex with a recursive and a non-recursive mode, and its scope guard.
// Misuse ends the process with an assertion that names it: a Release by a
// thread that does not hold the mutex (one Release too many included), a
// thread acquiring a non-recursive mutex it already holds, and a thread
// ending while it holds one (on Windows at that thread's end, on POSIX at
// the next Acquire).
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

  // Waits without time limit. Both leave the thread's last error (errno,
  // GetLastError) as it was.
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
