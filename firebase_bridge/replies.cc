/*
 * Builds the two error forms of the reply envelope, each a list of three elements: two texts, then
 * details.
 */
#include "firebase_bridge/replies.h"

namespace firebase_core_windows {

using flutter::EncodableValue;
using flutter::ValueList;

EncodableValue ErrorReply(const FlutterError& error) {
  return ValueList{EncodableValue(error.code()),
                   EncodableValue(error.message()), error.details()};
}

EncodableValue ErrorReply(const std::string& text) {
  return ValueList{EncodableValue(text), EncodableValue("Error"),
                   EncodableValue()};
}

}  // namespace firebase_core_windows
