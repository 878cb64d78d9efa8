// Test support: counts the calls of operator new on each thread. A test
// program that uses it gets a global operator new and delete of its own
// (over malloc and free) in place of the standard library's.
#pragma once

#include <cstdint>

namespace vellmaris::testing {

// Calls of operator new (of every form that goes through the plain one:
// arrays, nothrow, what the standard library allocates) made by the calling
// thread so far.
uint64_t AllocationsOnThisThread();

}  // namespace vellmaris::testing
