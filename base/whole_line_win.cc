#include "base/internal/stream_lock.h"

namespace vellmaris::internal {

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) {
  _lock_file(stream_);
}

StreamLock::~StreamLock() { _unlock_file(stream_); }

}  // namespace vellmaris::internal
