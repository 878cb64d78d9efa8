#include "base/process_exit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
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

// Another thread is stuck holding a lock the runtime's teardown needs; the
// process must still end, with its code and with what it had written, and
// nothing of the teardown may run.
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
            // What a thread in the middle of an allocation holds.
            HeapLock(GetProcessHeap());
#endif
            holding = true;
            never_given.lock();  // waits for ever
          }).detach();
          while (!holding) {
            std::this_thread::yield();
          }
          static char buffer[256];
          std::setvbuf(stderr, buffer, _IOFBF, sizeof(buffer));
          std::fputs("still in the buffer\n", stderr);
          EndProcessNow(5);
        },
        ::testing::ExitedWithCode(5), "still in the buffer");
  });
}

}  // namespace
}  // namespace vellmaris
