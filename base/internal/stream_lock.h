// A stdio stream's own lock, the one each stdio call on the stream takes
// for itself: held across several calls, it keeps every other writer of the
// stream in this process (other modules sharing the C runtime included) out
// from between them. Recursive, so the calls inside still take it.
// Defined in whole_line_win.cc and whole_line_posix.cc.
#pragma once

#include <cstdio>

namespace vellmaris::internal {

class StreamLock {
 public:
  explicit StreamLock(std::FILE* stream);
  ~StreamLock();
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  std::FILE* stream_;
};

}  // namespace vellmaris::internal
