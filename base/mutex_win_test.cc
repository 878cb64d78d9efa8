#include "base/mutex.h"

#include "base/win32.h"

#include <io.h>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "base/scoped_handle.h"

namespace firebase {
namespace {

// A lock is often taken to report a failure: the thread's last error
// survives it.
TEST(MutexWinTest, KeepsTheThreadsLastError) {
  for (Mutex::Mode mode : {Mutex::kModeRecursive, Mutex::kModeNonRecursive}) {
    Mutex mutex(mode);
    SetLastError(ERROR_ACCESS_DENIED);
    mutex.Acquire();
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED}) << "mode " << mode;
    mutex.Release();
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED}) << "mode " << mode;
  }
}

struct Holder {
  Mutex* mutex;
  platform::ScopedHandle holding{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

DWORD WINAPI AcquireAndStay(void* parameter) {
  auto* holder = static_cast<Holder*>(parameter);
  holder->mutex->Acquire();
  SetEvent(holder->holding.get());
  Sleep(INFINITE);
  return 0;
}

struct Candidate {
  Mutex* mutex;
  DWORD holder_id;
  bool was_holder_id = false;
};

// Releases the mutex when this thread got the holder's id, after holding
// another mutex of its own first.
DWORD WINAPI ReleaseIfGivenTheHoldersId(void* parameter) {
  auto* candidate = static_cast<Candidate*>(parameter);
  if (GetCurrentThreadId() != candidate->holder_id) {
    return 0;
  }
  candidate->was_holder_id = true;
  Mutex own;
  MutexLock lock(own);
  candidate->mutex->Release();
  return 0;
}

// A thread that ends holding a mutex stops the process at its end, before
// any other thread waits for the mutex.
TEST(MutexWinDeathTest, AThreadEndingWhileHoldingStopsTheProcessThen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        _dup2(2, 1);
        Mutex mutex;
        std::thread([&mutex] { mutex.Acquire(); }).join();
        std::fputs("the thread ended unnoticed\n", stderr);
      },
      "ASSERT: a thread ended while holding a Mutex");
}

// Ends the holder of a mutex unseen (TerminateThread skips the end-of-thread
// callbacks), then starts threads until one gets the holder's id, and has
// that one release the mutex.
void ReleaseFromAThreadGivenTheHoldersId() {
  _dup2(2, 1);
  Mutex mutex;
  Holder holder{&mutex};
  DWORD holder_id = 0;
  platform::ScopedHandle holding_thread(
      CreateThread(nullptr, 0, AcquireAndStay, &holder, 0, &holder_id));
  WaitForSingleObject(holder.holding.get(), INFINITE);
  TerminateThread(holding_thread.get(), 0);
  WaitForSingleObject(holding_thread.get(), INFINITE);
  holding_thread.reset();
  Candidate candidate{&mutex, holder_id};
  for (int attempt = 0; attempt < 20000 && !candidate.was_holder_id;
       ++attempt) {
    platform::ScopedHandle thread(CreateThread(
        nullptr, 0, ReleaseIfGivenTheHoldersId, &candidate, 0, nullptr));
    WaitForSingleObject(thread.get(), INFINITE);
  }
  std::fputs(
      candidate.was_holder_id ? "released\n" : "the id was not given again\n",
      stderr);
}

// Windows gives an ended thread's id to a later thread: that thread does
// not pass for the holder.
TEST(MutexWinDeathTest, AThreadGivenTheHoldersIdIsNotTheHolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ReleaseFromAThreadGivenTheHoldersId(),
               "ASSERT: a Mutex released by a thread that does not hold it");
}

// The one thing that can fail in making a mutex, the thread-local slot of
// its owners taken with the first one, fails that construction.
TEST(MutexWinDeathTest, NoSlotForOwnersFailsTheFirstMutex) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        _dup2(2, 1);
        while (TlsAlloc() != TLS_OUT_OF_INDEXES) {
        }
        Mutex mutex;
      },
      "ASSERT: Mutex: no thread-local slot for its owners");
}

}  // namespace
}  // namespace firebase
