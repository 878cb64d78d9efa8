#include "base/mutex.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/semaphore.h"
#include "base/testing/hang_guard.h"

#ifdef _WIN32
#include <io.h>
#define DUP2 _dup2
#else
#include <unistd.h>
#define DUP2 dup2
#endif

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

// Each misuse ends the process with an assertion naming it. Unchecked, the
// first two lost exclusion for good and the last two left an Acquire
// waiting forever.
TEST(MutexDeathTest, MisuseEndsTheProcessNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* misuse;
    Mutex::Mode mode;
    void (*commit)(Mutex& mutex);
    const char* assertion;
  } cases[] = {
      {"one Release too many", Mutex::kModeRecursive,
       [](Mutex& mutex) {
         mutex.Acquire();
         mutex.Acquire();
         mutex.Release();
         mutex.Release();
         mutex.Release();
       },
       "a Mutex released by a thread that does not hold it"},
      {"one Release too many", Mutex::kModeNonRecursive,
       [](Mutex& mutex) {
         mutex.Acquire();
         mutex.Release();
         mutex.Release();
       },
       "a Mutex released by a thread that does not hold it"},
      {"a Release by a thread that does not hold it", Mutex::kModeRecursive,
       [](Mutex& mutex) {
         mutex.Acquire();
         std::thread([&mutex] { mutex.Release(); }).join();
       },
       "a Mutex released by a thread that does not hold it"},
      {"acquiring a non-recursive mutex again", Mutex::kModeNonRecursive,
       [](Mutex& mutex) {
         mutex.Acquire();
         mutex.Acquire();
       },
       "a thread acquired a non-recursive Mutex it already holds"},
      {"a thread ending while it holds it", Mutex::kModeRecursive,
       [](Mutex& mutex) {
         std::thread([&mutex] { mutex.Acquire(); }).join();
         mutex.Acquire();
       },
       "a thread ended while holding a Mutex"},
      {"a thread ending while it holds it", Mutex::kModeNonRecursive,
       [](Mutex& mutex) {
         std::thread([&mutex] { mutex.Acquire(); }).join();
         mutex.Acquire();
       },
       "a thread ended while holding a Mutex"},
  };
  for (const auto& c : cases) {
    std::string expected = std::string("ASSERT: ") + c.assertion;
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer stops a release by a thread that does not hold the
    // mutex itself, inside pthread_mutex_unlock, before the mutex can.
    if (expected ==
        "ASSERT: a Mutex released by a thread that does not "
        "hold it") {
      expected = "ThreadSanitizer: unlock of an unlocked mutex";
    }
#endif
    // Standard output joins standard error in the child, where the death
    // test looks for the assertion; a hang ends the child without it.
    EXPECT_DEATH(
        {
          DUP2(2, 1);
          Mutex mutex(c.mode);
          vellmaris::testing::RunOrFailAfter(std::chrono::seconds(60), c.misuse,
                                             [&] { c.commit(mutex); });
        },
        expected)
        << c.misuse << ", mode " << c.mode;
  }
}

TEST(SemaphoreTest, TimedWaitTakesOnePostedCount) {
  Semaphore semaphore(0);
  EXPECT_FALSE(semaphore.TimedWait(0));
  semaphore.Post();
  EXPECT_TRUE(semaphore.TimedWait(0));
  EXPECT_FALSE(semaphore.TimedWait(0));
}

// The end of the process is no thread's end: the threads stopped there
// mid-call, and the thread that ends it, may hold mutexes.
TEST(MutexDeathTest, TheProcessEndsWhileThreadsHoldMutexes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Mutex held_by_worker;
        Mutex held_by_exiting_thread(Mutex::kModeNonRecursive);
        Semaphore holding(0);
        std::thread([&] {
          MutexLock lock(held_by_worker);
          holding.Post();
          Semaphore(0).Wait();
        }).detach();
        holding.Wait();
        held_by_exiting_thread.Acquire();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A semaphore that cannot be made would let every Wait return at once.
TEST(SemaphoreDeathTest, ANegativeCountFailsAtConstruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        DUP2(2, 1);
        Semaphore semaphore(-1);
        vellmaris::testing::RunOrFailAfter(std::chrono::seconds(60), "a Wait",
                                           [&] { semaphore.Wait(); });
      },
      "ASSERT: Semaphore");
}

TEST(SemaphoreTest, WaitReturnsWhenAnotherThreadPosts) {
  Semaphore semaphore(0);
  std::thread poster([&] { semaphore.Post(); });
  EXPECT_TRUE(semaphore.TimedWait(10000));
  poster.join();
}

}  // namespace
}  // namespace firebase
