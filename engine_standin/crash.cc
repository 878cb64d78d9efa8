#include "engine_standin/internal/crash.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <malloc.h>
#define STANDIN_ALLOCA _alloca
#else
#include <alloca.h>
#define STANDIN_ALLOCA alloca
#endif

namespace flutter_standin {
namespace {

// Read at run time, so the compiler can prove nothing about the faults below
// and must emit them as written.
int* volatile null_address = nullptr;
volatile int one = 1;
volatile int zero = 0;
volatile int never = -1;

// Each call takes `frame_bytes` of stack and touches them, as a function
// with that much local data would.
int Recurse(uint32_t frame_bytes, int depth) {
  auto* frame = static_cast<volatile char*>(STANDIN_ALLOCA(frame_bytes));
  frame[0] = static_cast<char>(depth);
  frame[frame_bytes - 1] = static_cast<char>(depth);
  if (depth == never) {
    return 0;
  }
  return Recurse(frame_bytes, depth + 1) + frame[0];
}

}  // namespace

// Outside the anonymous namespace, so that the compiler cannot know every
// class deriving from it and must make the call through the vtable of the
// class under construction, whose slot is pure.
struct UnfinishedWork {
  UnfinishedWork();
  virtual ~UnfinishedWork() = default;
  virtual void Run() = 0;
};

UnfinishedWork* volatile under_construction = nullptr;

UnfinishedWork::UnfinishedWork() {
  under_construction = this;
  under_construction->Run();
}

struct FinishedWork : UnfinishedWork {
  void Run() override {}
};

void CrashHere(CrashKind kind, uint32_t frame_bytes) {
  switch (kind) {
    case CrashKind::kAccessViolation:
      *null_address = 1;
      break;
    case CrashKind::kIllegalInstruction:
      __builtin_trap();
    case CrashKind::kDivideByZero:
      zero = one / zero;
      break;
    case CrashKind::kStackOverflow:
      never = Recurse(frame_bytes, 0);
      break;
    case CrashKind::kAbort:
      std::abort();
    case CrashKind::kTerminate:
      // Nothing on any thread's road from here catches it.
      throw std::runtime_error("crash directive");
    case CrashKind::kInvalidParameter:
      CrashInvalidParameter();
    case CrashKind::kPureVirtual: {
      FinishedWork work;
      break;
    }
    case CrashKind::kHeapLocked:
      CrashWithHeapLocked();
  }
  // Only a fault that did not end the process gets here.
  std::abort();
}

void Crash(const CrashDirective& crash) {
  if (crash.on_new_thread) {
    StartCrashThread(crash.kind, crash.frame_bytes);
    return;
  }
  CrashHere(crash.kind, crash.frame_bytes);
}

}  // namespace flutter_standin
