#include "firebase_app/platform_text.h"

namespace firebase {

// UTF-8 is the native form: nothing to convert.
NativeString Utf8ToNative(const std::string& text, std::string* error) {
  return text;
}

std::string NativeToUtf8(const NativeString& text, std::string* error) {
  return text;
}

}  // namespace firebase
