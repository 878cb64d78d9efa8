#include "heartbeat/date_provider.h"

#include <ctime>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/test_environment.h"

namespace firebase::heartbeat {
namespace {

std::tm Utc(std::time_t seconds) {
  std::tm utc = {};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  return utc;
}

TEST(DateProviderTest, FormatsUtcDays) {
  const struct {
    std::time_t seconds;
    const char* day;
  } cases[] = {
      {0, "1970-01-01"},
      {1709855999, "2024-03-07"},  // one second before midnight UTC
      {1709856000, "2024-03-08"},
      {4102444799, "2099-12-31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUtcDate(Utc(c.seconds)), c.day) << c.seconds;
  }
}

TEST(DateProviderTest, DaysCompareAsTextInDateOrder) {
  const std::string earlier = FormatUtcDate(Utc(1709855999));
  const std::string later = FormatUtcDate(Utc(1709856000));
  const std::string next_year = FormatUtcDate(Utc(1709856000 + 300 * 86400));
  EXPECT_LT(earlier, later);
  EXPECT_LT(later, next_year);
}

// Re-reads TZ, which the C library otherwise reads once.
void ApplyTimeZone() {
#ifdef _WIN32
  _tzset();
#else
  tzset();
#endif
}

TEST(DateProviderTest, TodayIsUtcWhateverTheTimeZone) {
  // At every hour at least one of these zones is on another day than UTC:
  // UTC+14 from 10:00 UTC on, UTC-12 before 12:00 UTC.
  for (const char* zone : {"XXX-14", "YYY+12"}) {
    SCOPED_TRACE(zone);
    vellmaris::testing::ScopedEnvironmentVariable variable("TZ", zone);
    ApplyTimeZone();
    DateProviderImpl provider;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string before = FormatUtcDate(Utc(std::time(nullptr)));
      const std::string today = provider.CurrentUtcDate();
      const std::string after = FormatUtcDate(Utc(std::time(nullptr)));
      if (before != after) {
        continue;  // the test straddled midnight UTC
      }
      EXPECT_EQ(today, before);
      EXPECT_TRUE(
          std::regex_match(today, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
      break;
    }
  }
  ApplyTimeZone();
}

}  // namespace
}  // namespace firebase::heartbeat
