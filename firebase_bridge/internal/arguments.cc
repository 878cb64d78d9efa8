/*
 * Reads one list element with a bounds check, throwing InvalidVectorSubscript for an index at or
 * past the end.
 */
#include "firebase_bridge/internal/arguments.h"

namespace firebase_core_windows {

const flutter::EncodableValue& ElementAt(const flutter::ValueList& list,
                                         size_t index) {
  if (index >= list.size()) {
    throw InvalidVectorSubscript();
  }
  return list[index];
}

}  // namespace firebase_core_windows
