// Conversion between UTF-8, the text form used everywhere inside, and the
// platform's native form for file and folder names: UTF-16 on Windows, UTF-8
// on POSIX. Failures give an empty result and, when the caller passes one,
// an error text; on success the error text is left as it was.
#pragma once

#include <string>

namespace firebase {

#ifdef _WIN32
using NativeString = std::wstring;
#else
using NativeString = std::string;
#endif

NativeString Utf8ToNative(const std::string& text,
                          std::string* error = nullptr);
std::string NativeToUtf8(const NativeString& text,
                         std::string* error = nullptr);

}  // namespace firebase
