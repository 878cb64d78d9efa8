#include "base/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace vellmaris {

void EndProcessNow(int exit_code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exit_code);
}

}  // namespace vellmaris
