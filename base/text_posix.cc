#include "base/text.h"

namespace firebase {

// UTF-8 is the native form: nothing to convert.
NativePath Utf8ToNative(const std::string& text, std::string*, IllFormedText) {
  return text;
}

std::string NativeToUtf8(const NativePath& text, std::string*, IllFormedText) {
  return text;
}

}  // namespace firebase
