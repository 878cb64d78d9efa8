// Today's date in UTC as "%Y-%m-%d" (for example 2024-03-07): ten characters
// that compare as byte strings in date order.
#pragma once

#include <ctime>
#include <string>

namespace firebase::heartbeat {

class DateProvider {
 public:
  virtual std::string CurrentUtcDate() = 0;

 protected:
  // Never destroyed through this base.
  ~DateProvider() = default;
};

class DateProviderImpl final : public DateProvider {
 public:
  std::string CurrentUtcDate() override;
};

// "%Y-%m-%d" of broken-down UTC time.
std::string FormatUtcDate(const std::tm& utc);

}  // namespace firebase::heartbeat
