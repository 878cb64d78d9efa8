// Test support: makes one allocation of the calling thread fail. A test
// program that uses it gets a global operator new and delete of its own
// (over malloc and free) in place of the standard library's.
#pragma once

namespace firebase::testing {

// While armed, the calling thread's n-th call of operator new (of every form
// that goes through the plain one) from the arming on throws
// std::bad_alloc; the others allocate as usual.
class FailingAllocation {
 public:
  explicit FailingAllocation(int n);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the n-th allocation has come and failed.
  static bool Failed();
};

}  // namespace firebase::testing
