/*
 * Death tests check that a failed assertion prints its expression and ends the process, and that
 * VELLMARIS_DCHECK evaluates its condition only where checks are on.
 */
#include "base/assertion.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vellmaris {
namespace {

// The assertion writes to standard output; a death test reads standard
// error.
void SendStandardOutputToStandardError() {
#ifdef _WIN32
  // Descriptor 1 becomes a copy of descriptor 2, so the dying child's ASSERT line reaches the
  // stream that EXPECT_DEATH matches.
  _dup2(2, 1);
#else
  dup2(2, 1);
#endif
}

[[maybe_unused]] bool EvaluatedOnce(int* evaluations) {
  ++*evaluations;
  return true;
}

TEST(AssertionTest, ACheckThatFailsNamesItsConditionAndEndsTheProcess) {
  EXPECT_DEATH(
      {
        SendStandardOutputToStandardError();
        AssertionFailed("left <= right");
      },
      "ASSERT: left <= right");
}

TEST(AssertionTest, APreconditionIsCheckedOnlyWhereChecksAreOn) {
  int evaluations = 0;
  VELLMARIS_DCHECK(EvaluatedOnce(&evaluations));
  EXPECT_EQ(evaluations, VELLMARIS_DCHECK_IS_ON ? 1 : 0);
#if VELLMARIS_DCHECK_IS_ON
  const int size = 3;
  EXPECT_DEATH(
      {
        SendStandardOutputToStandardError();
        VELLMARIS_DCHECK(size <= 2);
      },
      "ASSERT: size <= 2");
#endif
}

}  // namespace
}  // namespace vellmaris
