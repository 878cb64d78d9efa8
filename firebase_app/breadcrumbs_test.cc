/*
 * Checks the process-wide breadcrumb ring through the raw byte copy a crash reader would take:
 * which lines survive wrap-around, how slots caught mid-write and over-long lines are handled, and
 * that the log sink feeds the ring. The tests share the one ring, so each one records enough lines
 * to settle the slots it checks.
 */
#include "firebase_app/breadcrumbs.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firebase_app/log.h"

namespace firebase {
namespace {

// The ring as another process reads it: its bytes, copied as they lie.
std::unique_ptr<BreadcrumbRing> CopyOfTheRing() {
  // On the heap because the ring is over 33 KB; the void* cast lets memcpy copy a struct holding
  // atomics byte for byte.
  auto copy = std::make_unique<BreadcrumbRing>();
  std::memcpy(static_cast<void*>(copy.get()), &Breadcrumbs(),
              sizeof(BreadcrumbRing));
  return copy;
}

void Record(const std::string& line) {
  RecordBreadcrumb(line.c_str(), static_cast<int>(line.size()));
}

TEST(BreadcrumbsTest, KeepsTheLast32LinesOldestFirst) {
  for (int i = 1; i <= 40; ++i) {
    Record("line " + std::to_string(i));
  }
  std::vector<std::string> expected;
  for (int i = 9; i <= 40; ++i) {
    expected.push_back("line " + std::to_string(i));
  }
  EXPECT_EQ(BreadcrumbLines(*CopyOfTheRing()), expected);
}

TEST(BreadcrumbsTest, LeavesOutLinesCaughtMidWriteAndCutsLongOnes) {
  for (int i = 1; i <= kBreadcrumbCount; ++i) {
    Record("line " + std::to_string(i));
  }
  Record(std::string(1500, 'x'));
  const std::unique_ptr<BreadcrumbRing> copy = CopyOfTheRing();
  // The slot of the oldest line now kept, as a writer leaves it between
  // its two marks.
  const uint64_t written = copy->lines_written.load();
  BreadcrumbSlot& caught = copy->slots[written % kBreadcrumbCount];
  caught.begin.store(caught.end.load() + kBreadcrumbCount);
  const std::vector<std::string> lines = BreadcrumbLines(*copy);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kBreadcrumbCount - 1));
  EXPECT_EQ(lines.front(), "line 3");
  // The 1500-byte line is cut to 1023 bytes.
  EXPECT_EQ(lines.back(), std::string(kBreadcrumbTextSize - 1, 'x'));
}

TEST(BreadcrumbsTest, ThePlatformSinkRecordsEveryLineItWrites) {
  LogWarning("breadcrumb %d", 7);
  const std::vector<std::string> lines = BreadcrumbLines(*CopyOfTheRing());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "WARNING: breadcrumb 7");
}

}  // namespace
}  // namespace firebase
