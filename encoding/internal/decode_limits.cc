/*
 * Writes the one-line report that NestingScope::TooDeep makes at most once per decode, when a
 * value nests past the limit.
 */
#include "encoding/internal/decode_limits.h"

#include <cstdio>
#include <string>

#include "base/whole_line.h"

namespace flutter {
namespace internal {

void NestingScope::ReportTooDeep(int max_depth) {
  vellmaris::WriteWholeLine(
      stderr, "Value nested deeper than " + std::to_string(max_depth) +
                  " levels in StandardCodecSerializer::ReadValueOfType; "
                  "read as null");
}

}  // namespace internal
}  // namespace flutter
