#include "shell/crash_capture.h"

#include "base/win32.h"

#include <cstdlib>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellmaris
