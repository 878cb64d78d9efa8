#include "base/process_exit.h"

#include "base/win32.h"

#include <cstdlib>

namespace vellmaris {

void EndProcessNow(int exit_code) {
  // ExitProcess and exit() end the other threads and then run the runtime's
  // and every library's teardown, which waits for ever for a lock (the
  // loader's, the heap's) that an ended thread held. Terminating ourselves
  // runs nothing.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  std::_Exit(exit_code);  // not reached: the call does not return
}

}  // namespace vellmaris
