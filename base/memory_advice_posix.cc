#include "base/memory_advice.h"

#include <unistd.h>

#include <cstdint>

#include <sys/mman.h>

namespace vellmaris {
namespace {

// glibc's malloc maps blocks this large on their own and unmaps them when
// they are freed, so every such block starts on fresh pages; smaller ones it
// keeps and hands out again already backed, and those are left alone.
constexpr size_t kLargeBlockBytes = size_t{32} << 20;

}  // namespace

void AdviseWrittenWhole(void* memory, size_t size) {
#ifdef MADV_HUGEPAGE
  if (size < kLargeBlockBytes) {
    return;
  }
  // The whole pages inside the block.
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t lead =
      (page - reinterpret_cast<uintptr_t>(memory) % page) % page;
  if (size <= lead) {
    return;
  }
  const size_t length = (size - lead) / page * page;
  if (length > 0) {
    // Transparent huge pages, where the system's setting leaves them to
    // the program's advice; where they are off, the call fails harmlessly.
    madvise(static_cast<char*>(memory) + lead, length, MADV_HUGEPAGE);
  }
#else
  static_cast<void>(memory);
  static_cast<void>(size);
#endif
}

}  // namespace vellmaris
