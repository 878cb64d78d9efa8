#include "base/memory_advice.h"

#include <unistd.h>

#include <cstdint>

#include <sys/mman.h>

namespace vellmaris {

void AdviseWrittenWhole(void* memory, size_t size) {
#ifdef MADV_HUGEPAGE
  // glibc's malloc maps blocks this large on their own and unmaps them when
  // they are freed, so every such block starts on fresh pages.
  if (size < kLargeBlockBytes) {
    return;
  }
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + size) / page * page;
  if (end > first) {
    // Transparent huge pages, where the system's setting leaves them to
    // the program's advice; where they are off, the call fails harmlessly.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
#else
  static_cast<void>(memory);
  static_cast<void>(size);
#endif
}

}  // namespace vellmaris
