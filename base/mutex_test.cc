#include "base/mutex.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/semaphore.h"

namespace firebase {
namespace {

// Whether another thread can take `mutex` within a generous time.
bool OtherThreadAcquires(Mutex& mutex) {
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    mutex.Acquire();
    acquired = true;
    mutex.Release();
  });
  other.join();
  return acquired;
}

TEST(MutexTest, RecursiveMutexIsFreeAfterMatchingReleases) {
  Mutex mutex(Mutex::kModeRecursive);
  mutex.Acquire();
  mutex.Acquire();
  mutex.Release();
  mutex.Release();
  EXPECT_TRUE(OtherThreadAcquires(mutex));
}

TEST(MutexTest, HeldMutexKeepsOtherThreadsOut) {
  for (Mutex::Mode mode : {Mutex::kModeRecursive, Mutex::kModeNonRecursive}) {
    Mutex mutex(mode);
    Semaphore entered(0);
    std::atomic<bool> inside{false};
    mutex.Acquire();
    std::thread other([&] {
      entered.Post();
      MutexLock lock(mutex);
      inside = true;
    });
    entered.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(inside) << "mode " << mode;
    mutex.Release();
    other.join();
    EXPECT_TRUE(inside) << "mode " << mode;
  }
}

// Threads contending for the mutex, nesting it where they may, lose no
// update of what it guards; the yield inside invites another thread in.
TEST(MutexTest, ContendingThreadsLoseNoUpdate) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  for (Mutex::Mode mode : {Mutex::kModeRecursive, Mutex::kModeNonRecursive}) {
    Mutex mutex(mode);
    long counter = 0;
    const auto increment = [&counter] {
      const long seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
    };
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
          MutexLock lock(mutex);
          if (mode == Mutex::kModeRecursive) {
            MutexLock again(mutex);
            increment();
          } else {
            increment();
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_EQ(counter, long{kThreads} * kRounds) << "mode " << mode;
  }
}

TEST(SemaphoreTest, TimedWaitTakesOnePostedCount) {
  Semaphore semaphore(0);
  EXPECT_FALSE(semaphore.TimedWait(0));
  semaphore.Post();
  EXPECT_TRUE(semaphore.TimedWait(0));
  EXPECT_FALSE(semaphore.TimedWait(0));
}

TEST(SemaphoreTest, WaitReturnsWhenAnotherThreadPosts) {
  Semaphore semaphore(0);
  std::thread poster([&] { semaphore.Post(); });
  EXPECT_TRUE(semaphore.TimedWait(10000));
  poster.join();
}

}  // namespace
}  // namespace firebase
