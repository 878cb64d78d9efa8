// UTF-8 as the value notation reads and writes it, shared by the printer
// and the parser. Only encoding/text/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flutter {
namespace internal {

// The length of the well-formed UTF-8 sequence at `bytes` (1 to 4), or 0 when
// the bytes there are not UTF-8 (overlong forms and surrogates included).
size_t Utf8SequenceLength(const uint8_t* bytes, size_t available);

}  // namespace internal
}  // namespace flutter
