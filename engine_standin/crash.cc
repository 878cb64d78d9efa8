#include "engine_standin/internal/crash.h"

#include <cstdlib>

namespace flutter_standin {
namespace {

// Read at run time, so the compiler can prove nothing about the faults below
// and must emit them as written.
int* volatile null_address = nullptr;
volatile int one = 1;
volatile int zero = 0;
volatile int never = -1;

int Recurse(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth == never) {
    return 0;
  }
  return Recurse(depth + 1) + page[0];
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

void Crash(CrashKind kind) {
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
      never = Recurse(0);
      break;
    case CrashKind::kAbort:
      std::abort();
    case CrashKind::kTerminate:
      CrashWithUncaughtException();
    case CrashKind::kInvalidParameter:
      CrashInvalidParameter();
    case CrashKind::kPureVirtual: {
      FinishedWork work;
      break;
    }
  }
  // Only a fault that did not end the process gets here.
  std::abort();
}

}  // namespace flutter_standin
