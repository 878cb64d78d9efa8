// A quick guess at the encoded size of a value. Only the codec includes this.
//
// Buys: output larger than the staging buffer of staged_writer.h grows its
// vector once instead of doubling it again and again; the performance table
// rows "encode: 10,000 strings" and "encode 1 MiB Float64List" show it.
#pragma once

#include <cstdint>

#include "encoding/encodable_value.h"

namespace flutter {
namespace internal {

// About the size of the encoded value: exact but for padding for small
// standard values, sampled for long collections, and bounded in the work it
// does whatever the value. Only sizes the output; never relied on.
uint64_t EncodedSizeEstimate(const EncodableValue& value);

}  // namespace internal
}  // namespace flutter
