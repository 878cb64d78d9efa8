/*
 * Formats the failed expression into a fixed 512-byte line, which snprintf cuts short for long
 * expressions, then aborts.
 */
#include "base/assertion.h"

#include <cstdio>
#include <cstdlib>

#include "base/debug_output.h"
#include "base/whole_line.h"

namespace vellmaris {

void AssertionFailed(const char* expression) {
  char line[512];
  std::snprintf(line, sizeof(line), "ASSERT: %s", expression);
  WriteWholeLine(stdout, line);
  firebase::WriteDebuggerOutput(line);
  std::abort();
}

}  // namespace vellmaris
