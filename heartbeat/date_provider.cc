#include "heartbeat/date_provider.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace firebase::heartbeat {

std::string FormatUtcDate(const std::tm& utc) {
  std::ostringstream text;
  // The classic locale keeps the digits ASCII whatever the user's locale.
  text.imbue(std::locale::classic());
  text << std::put_time(&utc, "%Y-%m-%d");
  return text.str();
}

}  // namespace firebase::heartbeat
