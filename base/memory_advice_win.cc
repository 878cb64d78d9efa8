#include "base/memory_advice.h"

namespace vellmaris {

// Windows gives large pages only to a process that holds the privilege to
// lock memory, which the host does not ask for.
void AdviseWrittenWhole(void* memory, size_t size) {
  static_cast<void>(memory);
  static_cast<void>(size);
}

}  // namespace vellmaris
