/*
 * StreamLock takes stdio's per-stream lock with flockfile until it is destroyed.
 */
#include "base/internal/stream_lock.h"

namespace vellmaris::internal {

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) {
  flockfile(stream_);
}

StreamLock::~StreamLock() { funlockfile(stream_); }

}  // namespace vellmaris::internal
