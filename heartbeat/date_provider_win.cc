#include "heartbeat/date_provider.h"

#include <time.h>

namespace firebase::heartbeat {

std::string DateProviderImpl::CurrentUtcDate() {
  const __time64_t now = _time64(nullptr);
  std::tm utc = {};
  // The reentrant form of _gmtime64: two apps' workers may ask at once.
  _gmtime64_s(&utc, &now);
  return FormatUtcDate(utc);
}

}  // namespace firebase::heartbeat
