// Pieces of the value notation shared by the printer, the parser and the
// message renderer. Only encoding/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/encodable_value.h"

namespace flutter {
namespace internal {

// The length of the well-formed UTF-8 sequence at `bytes` (1 to 4), or 0 when
// the bytes there are not UTF-8 (overlong forms and surrogates included).
size_t Utf8SequenceLength(const uint8_t* bytes, size_t available);

// Whether `value` is or contains an extension value. Such values cannot be
// map keys in the notation: custom keys are ordered by address.
bool ContainsExtensionValue(const EncodableValue& value);

}  // namespace internal
}  // namespace flutter
