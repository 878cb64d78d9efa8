/*
 * Checks the text form, and the running, ended and unknown verdicts, against this test process.
 */
#include "base/process_identity.h"

#include <gtest/gtest.h>

namespace firebase::platform {
namespace {

TEST(ProcessIdentityTest, TextRoundTripsAndOnlyThatFormParses) {
  const ProcessIdentity identity = {0xfedcba9876543210, 0, 4242, 17};
  const std::string text = FormatProcessIdentity(identity);
  // 4242 prints as 1092 and 17 as 11, and a zero field prints as a single 0.
  EXPECT_EQ(text, "fedcba9876543210-0-1092-11");
  ProcessIdentity parsed;
  ASSERT_TRUE(ParseProcessIdentity(text, &parsed));
  EXPECT_TRUE(parsed == identity);
  // Each string breaks one rule: too few or too many fields, an empty field, a digit outside
  // lower-case hex, trailing text, or a 17-digit field.
  for (const char* bad :
       {"", "1-2-3", "1-2-3-4-5", "1-2-3-", "1-2-3-G", "1-2-3-4 ", "-1-2-3-4",
        "1--2-3", "1-2-3-A", "11111111111111111-0-0-0"}) {
    EXPECT_FALSE(ParseProcessIdentity(bad, &parsed)) << bad;
  }
}

TEST(ProcessIdentityTest, StateTellsRunningEndedAndUnknown) {
  const ProcessIdentity self = CurrentProcess();
  ASSERT_NE(self.start, 0u);
  EXPECT_EQ(StateOf(self), ProcessState::kRunning);
  ProcessIdentity restarted = self;
  // Same pid with another start time stands for a process that reused the id.
  restarted.start += 1;
  EXPECT_EQ(StateOf(restarted), ProcessState::kEnded);
  ProcessIdentity gone = self;
  // A pid no process is expected to hold, so the verdict comes from the failed lookup.
  gone.pid = 0x7ffffff0;
  EXPECT_EQ(StateOf(gone), ProcessState::kEnded);
  ProcessIdentity elsewhere = self;
  // A different host gives kUnknown before the system is asked anything.
  elsewhere.host ^= 1;
  EXPECT_EQ(StateOf(elsewhere), ProcessState::kUnknown);
#ifndef _WIN32
  // Only POSIX compares the boot field; Windows leaves it 0 and ignores it.
  ProcessIdentity earlier_boot = self;
  earlier_boot.boot ^= 1;
  EXPECT_EQ(StateOf(earlier_boot), ProcessState::kEnded);
#endif
}

}  // namespace
}  // namespace firebase::platform
