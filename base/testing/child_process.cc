/*
 * Destruction kills and reaps a child still running; a move leaves the source without a process.
 */
#include "base/testing/child_process.h"

namespace vellmaris::testing {

ChildProcess::~ChildProcess() {
  if (started()) {
    Kill();
    Wait();
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(other.handle_) {
  other.handle_ = kNone;
}

}  // namespace vellmaris::testing
