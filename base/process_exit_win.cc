#include "base/process_exit.h"

#include "base/win32.h"

#include <cstdio>
#include <cstdlib>

namespace vellmaris {

void EndProcessNow(int exit_code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // ExitProcess would end the other threads and then run every library's
  // detach, which waits forever for a lock (the loader's, the heap's) that
  // an ended thread held. Terminating ourselves runs nothing.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  std::_Exit(exit_code);  // not reached: the call does not return
}

}  // namespace vellmaris
