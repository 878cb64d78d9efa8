#include "shell/crash_capture.h"

#include "base/win32.h"

#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include "firebase_app/testing/log_capture.h"

namespace vellmaris {
namespace {

int* volatile null_address = nullptr;

// No handler lies beside this test binary: its start fails, which is said
// once, and a crash then ends the process with the crash's own exit code.
TEST(CrashCaptureDeathTest, WithoutItsHandlerACrashStillEndsWithItsCode) {
  EXPECT_EXIT(
      {
        firebase::testing::LogCapture log;
        InstallCrashCapture();
        StartCrashHandler();
        const char* const kSaid = "The crash handler could not be started";
        for (int waited = 0; log.Count(kSaid) == 0; waited += 10) {
          if (waited >= 10000) {
            std::exit(2);
          }
          Sleep(10);
        }
        if (log.Count(kSaid) != 1) {
          std::exit(4);
        }
        *null_address = 1;
      },
      ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)),
      "");
}

// The process's private bytes (under Wine: its resident anonymous memory);
// ends the process with code 2 when they cannot be read.
int64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
    std::fputs("the process's memory could not be read\n", stderr);
    std::exit(2);
  }
  return static_cast<int64_t>(counters.PagefileUsage);
}

// The threads this process has now.
int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return -1;
  }
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
  }
  CloseHandle(snapshot);
  return count;
}

// Under Wine a new thread's whole stack, a mebibyte here, is resident when
// it starts; the thread that waits to start the handler gives it back, so
// that the first frame finds the process no larger than before.
TEST(CrashCaptureDeathTest, InstallKeepsLittleMemory) {
  constexpr int64_t kMostGrowth = int64_t{256} * 1024;
  EXPECT_EXIT(
      {
        const int64_t before = PrivateBytes();
        const int threads = ThreadCount();
        InstallCrashCapture();
        // Measured once the waiting thread exists, and after time for it
        // to run: a thread that has not run yet has no resident stack, and
        // nothing here can tell that it has, so on a machine too loaded to
        // run it within that time the check passes without measuring it.
        for (int waited = 0; ThreadCount() <= threads; waited += 10) {
          if (threads < 0 || waited >= 10000) {
            std::fputs("the waiting thread never appeared\n", stderr);
            std::exit(2);
          }
          Sleep(10);
        }
        // Time for it to reach its wait; on a loaded machine, up to 5 s.
        Sleep(200);
        int64_t growth = PrivateBytes() - before;
        for (int waited = 0; growth > kMostGrowth && waited < 5000;
             waited += 50) {
          Sleep(50);
          growth = PrivateBytes() - before;
        }
        std::fprintf(stderr, "grew by %lld bytes\n",
                     static_cast<long long>(growth));
        std::exit(growth <= kMostGrowth ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vellmaris
