/*
 * Formats today's UTC day through gmtime_r, the reentrant form, and FormatUtcDate.
 */
#include "heartbeat/date_provider.h"

#include <time.h>

namespace firebase::heartbeat {

std::string DateProviderImpl::CurrentUtcDate() {
  const time_t now = time(nullptr);
  std::tm utc = {};
  gmtime_r(&now, &utc);
  return FormatUtcDate(utc);
}

}  // namespace firebase::heartbeat
