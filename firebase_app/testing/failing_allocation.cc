/*
 * Replaces the global operator new and delete so that a test can fail one chosen allocation.
 * FailingAllocation arms a per-thread countdown. Each new decrements it and throws std::bad_alloc
 * when it reaches zero, setting a per-thread flag that Failed reports.
 */
#include "firebase_app/testing/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace firebase::testing {
namespace {

// Per thread, so that other threads of the test program (heartbeat workers)
// allocate as usual.
thread_local int allocations_until_failure = 0;
thread_local bool failed = false;

}  // namespace

FailingAllocation::FailingAllocation(int n) {
  allocations_until_failure = n;
  failed = false;
}

FailingAllocation::~FailingAllocation() { allocations_until_failure = 0; }

bool FailingAllocation::Failed() { return failed; }

}  // namespace firebase::testing

void* operator new(std::size_t size) {
  using firebase::testing::allocations_until_failure;
  // With n of 3, the first two calls allocate and the third throws. The countdown then rests at
  // zero, which means disarmed, so later calls allocate again.
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) {
    firebase::testing::failed = true;
    throw std::bad_alloc();
  }
  // malloc of zero bytes may return null, so a zero-size request asks for one byte instead.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
