// Counts the calls of operator new on each thread. A program that links it
// gets a global operator new and delete of its own (over malloc and free)
// in place of the standard library's.
#pragma once

#include <cstdint>

namespace vellmaris::benchmarks {

// Calls of operator new (of every form that goes through the plain one:
// arrays, nothrow, what the standard library allocates) made by the calling
// thread so far.
uint64_t AllocationsOnThisThread();

}  // namespace vellmaris::benchmarks
