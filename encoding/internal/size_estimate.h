// The encoded size of a value, or a bound on it, for sizing the output
// before it is written. Only the codec includes this.
//
// Buys: output larger than the staging buffer of staged_writer.h reaches its
// vector in one allocation, of its exact size for lists of strings and
// numbers, instead of growing the vector again and again; the performance
// table rows "encode: 10,000 strings" and "encode 1 MiB Float64List" show it.
#pragma once

#include <cstdint>

#include "encoding/encodable_value.h"

namespace flutter {
namespace internal {

// Never less than the encoded size of the value, padding included, wherever
// the value holds lists, strings, numbers and typed lists only: lists are
// walked whole, which costs less than writing them. Maps are sized from
// their first entries and a bounded guess for the rest, and custom values
// (which an extension writes) are guessed: there the figure may fall short.
// Only sizes the output; never relied on.
uint64_t EncodedSizeEstimate(const EncodableValue& value);

}  // namespace internal
}  // namespace flutter
