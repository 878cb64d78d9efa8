/*
 * Reads the thread count from the Threads: line of /proc/self/status.
 */
#include "base/testing/thread_count.h"

#include <fstream>
#include <string>

namespace vellmaris::testing {

int ProcessThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // This is a prefix test only; stoi skips the whitespace that follows the prefix.
    if (line.rfind("Threads:", 0) == 0) {
      return std::stoi(line.substr(8));
    }
  }
  return -1;
}

}  // namespace vellmaris::testing
