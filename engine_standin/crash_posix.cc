#include "engine_standin/internal/crash.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace flutter_standin {

// The C library has no invalid-parameter report of its own here.
void CrashInvalidParameter() { std::abort(); }

void CrashWithUncaughtException() {
  std::thread thrower([] { throw std::runtime_error("crash directive"); });
  thrower.join();
  std::abort();
}

}  // namespace flutter_standin
