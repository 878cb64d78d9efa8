// Bounds-checked reads of a channel message's arguments, whose failure text
// travels to the application side like any other caught exception's.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "encoding/encodable_value.h"

namespace firebase_core_windows {

class InvalidVectorSubscript : public std::out_of_range {
 public:
  InvalidVectorSubscript() : std::out_of_range("invalid vector subscript") {}
};

// The element at `index`, or InvalidVectorSubscript.
const flutter::EncodableValue& ElementAt(const flutter::ValueList& list,
                                         size_t index);

}  // namespace firebase_core_windows
