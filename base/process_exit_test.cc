#include "base/process_exit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/hang_guard.h"

#ifdef _WIN32
#include "base/win32.h"
#endif

namespace vellmaris {
namespace {

// Another thread is stuck holding locks the runtime's teardown needs (on
// Windows the process heap's and the loader's); the process must still
// end, with its code, and nothing of the teardown may run.
TEST(EndProcessNowTest, EndsAtOnceWhateverAnotherThreadHolds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::RunOrFailAfter(std::chrono::seconds(120), "EndProcessNow", [] {
    EXPECT_EXIT(
        {
          // The teardown would change the exit code.
          std::atexit([] { std::_Exit(9); });
          static std::mutex never_given;
          never_given.lock();
          static std::atomic<bool> holding{false};
          std::thread([] {
#ifdef _WIN32
            // What a thread in the middle of an allocation holds, and what
            // one holds while libraries hear of a thread's start or end.
            HeapLock(GetProcessHeap());
            using LockLoader = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
            const auto lock_loader = reinterpret_cast<LockLoader>(
                reinterpret_cast<void*>(GetProcAddress(
                    GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
            ULONG_PTR cookie = 0;
            if (lock_loader == nullptr ||
                lock_loader(0, nullptr, &cookie) != 0) {
              std::_Exit(8);
            }
#endif
            holding = true;
            never_given.lock();  // waits for ever
          }).detach();
          // Nothing here may allocate once the heap is locked.
          while (!holding) {
            std::this_thread::yield();
          }
          EndProcessNow(5);
        },
        ::testing::ExitedWithCode(5), "");
  });
}

}  // namespace
}  // namespace vellmaris
