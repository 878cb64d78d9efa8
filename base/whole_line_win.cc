#include "base/win32.h"

#include "base/assertion.h"
#include "base/internal/stream_lock.h"

namespace vellmaris::internal {
namespace {

using StreamFunction = void(__cdecl*)(std::FILE*);

struct StreamLockFunctions {
  StreamFunction lock;
  StreamFunction unlock;
};

#if defined(__MINGW32__) && !defined(_UCRT)
// mingw-w64's import library for msvcrt.dll brings a _lock_file of its own,
// written for old msvcrt versions without one, which guesses the runtime's
// internal lock numbers. Wine's msvcrt numbers them differently: the guess
// takes some other lock, and stdio's own calls go straight through. The
// runtime's own export takes the lock its stdio takes.
StreamLockFunctions Find() {
  const HMODULE runtime = GetModuleHandleA("msvcrt.dll");
  const auto lock = reinterpret_cast<StreamFunction>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "_lock_file")));
  const auto unlock = reinterpret_cast<StreamFunction>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "_unlock_file")));
  if (lock == nullptr || unlock == nullptr) {
    AssertionFailed("msvcrt.dll exports no _lock_file and _unlock_file");
  }
  return {lock, unlock};
}
#else
StreamLockFunctions Find() { return {_lock_file, _unlock_file}; }
#endif

const StreamLockFunctions& Functions() {
  static const StreamLockFunctions functions = Find();
  return functions;
}

}  // namespace

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) {
  Functions().lock(stream_);
}

StreamLock::~StreamLock() { Functions().unlock(stream_); }

}  // namespace vellmaris::internal
