#include "engine_standin/internal/crash.h"

#include <cstdlib>
#include <thread>

namespace flutter_standin {

void StartCrashThread(CrashKind kind, uint32_t frame_bytes) {
  std::thread([kind, frame_bytes] { CrashHere(kind, frame_bytes); }).detach();
}

// The C library has no invalid-parameter report of its own here.
void CrashInvalidParameter() { std::abort(); }

// The C library's allocator has no lock a program can take.
void CrashWithHeapLocked() { CrashHere(CrashKind::kAccessViolation, 0); }

}  // namespace flutter_standin
