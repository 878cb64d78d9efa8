/*
 * Replaces the global operator new so that it bumps a thread-local counter before each malloc;
 * delete forwards to free.
 */
#include "benchmarks/allocation_count.h"

#include <cstdlib>
#include <new>

namespace vellmaris::benchmarks {
namespace {

thread_local uint64_t allocations = 0;

}  // namespace

uint64_t AllocationsOnThisThread() { return allocations; }

}  // namespace vellmaris::benchmarks

void* operator new(std::size_t size) {
  ++vellmaris::benchmarks::allocations;
  // A request for zero bytes asks malloc for one, so a zero-size new still gets a non-null
  // pointer.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
