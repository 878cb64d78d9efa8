#include "base/testing/allocation_count.h"

#include <cstdlib>
#include <new>

namespace vellmaris::testing {
namespace {

// Per thread, so that other threads of the test program (workers of earlier
// tests, heartbeat workers) neither add to a count nor fail.
thread_local uint64_t allocations = 0;
thread_local int allocations_until_failure = 0;
thread_local bool failed = false;

}  // namespace

uint64_t AllocationsOnThisThread() { return allocations; }

FailingAllocation::FailingAllocation(int n) {
  allocations_until_failure = n;
  failed = false;
}

FailingAllocation::~FailingAllocation() { allocations_until_failure = 0; }

bool FailingAllocation::Failed() { return failed; }

}  // namespace vellmaris::testing

// The standard library's array and nothrow forms call these.
void* operator new(std::size_t size) {
  using vellmaris::testing::allocations_until_failure;
  ++vellmaris::testing::allocations;
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) {
    vellmaris::testing::failed = true;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
