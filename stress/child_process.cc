/*
 * A started child is killed and waited for on destruction; a move hands over its handle, leaving
 * kNone behind.
 */
#include "stress/child_process.h"

namespace vellmaris::stress {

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

}  // namespace vellmaris::stress
