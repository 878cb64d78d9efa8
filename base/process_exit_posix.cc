/*
 * Ends the process with _exit, which runs no atexit handlers and flushes no stdio buffers.
 */
#include "base/process_exit.h"

#include <unistd.h>

namespace vellmaris {

void EndProcessNow(int exit_code) { _exit(exit_code); }

}  // namespace vellmaris
