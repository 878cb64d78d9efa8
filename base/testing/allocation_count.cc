#include "base/testing/allocation_count.h"

#include <cstdlib>
#include <new>

namespace vellmaris::testing {
namespace {

// Per thread, so that other threads of the test program (workers of earlier
// tests) cannot add to a count.
thread_local uint64_t allocations = 0;

}  // namespace

uint64_t AllocationsOnThisThread() { return allocations; }

}  // namespace vellmaris::testing

// The standard library's array and nothrow forms call these.
void* operator new(std::size_t size) {
  ++vellmaris::testing::allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
