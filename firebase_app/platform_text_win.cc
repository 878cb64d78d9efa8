/*
 * Windows conversion between UTF-8 and UTF-16 through the Win32 code page calls, each done in two
 * passes. A call with no buffer first measures the result, then a second call fills a buffer sized
 * from that measure. Empty input returns empty and leaves the error text alone. Any failure
 * returns empty and sets the error text through SetErrorText when one is passed.
 */
#include "firebase_app/platform_text.h"

#include "common/win32.h"

#include <climits>

#include "firebase_app/internal/error_text.h"

namespace firebase {

using internal::SetErrorText;

NativeString Utf8ToNative(const std::string& text, std::string* error) {
  if (text.empty()) {
    return NativeString();
  }
  // The Win32 calls take the length as an int, so longer input cannot be passed at all.
  if (text.size() > INT_MAX) {
    SetErrorText(error, "Utf8ToNative failed: text too long");
    return NativeString();
  }
  const int size = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) {
    SetErrorText(error, "Utf8ToNative failed with code " +
                            std::to_string(GetLastError()));
    return NativeString();
  }
  // One spare terminator: a conversion that wrote past `needed` is caught.
  NativeString converted(static_cast<size_t>(needed) + 1, L'\0');
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size,
                                        converted.data(), needed);
  // A count above needed, or a spare slot no longer zero, shows that the call wrote more than it
  // measured, so the result is rejected.
  if (count <= 0 || count > needed || converted[needed] != L'\0') {
    SetErrorText(error, "Utf8ToNative failed: MultiByteToWideChar returned " +
                            std::to_string(count));
    return NativeString();
  }
  // Drops the spare slot. For example, needed 3 and count 3 give a buffer of four that is cut back
  // to three units.
  converted.resize(static_cast<size_t>(count));
  return converted;
}

std::string NativeToUtf8(const NativeString& text, std::string* error) {
  if (text.empty()) {
    return std::string();
  }
  if (text.size() > INT_MAX) {
    SetErrorText(error, "NativeToUtf8 failed: text too long");
    return std::string();
  }
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr,
                                         0, nullptr, nullptr);
  if (needed <= 0) {
    SetErrorText(error, "NativeToUtf8 failed with code " +
                            std::to_string(GetLastError()));
    return std::string();
  }
  // Same measure-then-fill scheme as Utf8ToNative, with one spare byte checked after the second
  // call.
  std::string converted(static_cast<size_t>(needed) + 1, '\0');
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, converted.data(),
                          needed, nullptr, nullptr);
  if (count <= 0 || count > needed || converted[needed] != '\0') {
    SetErrorText(error, "NativeToUtf8 failed: WideCharToMultiByte returned " +
                            std::to_string(count));
    return std::string();
  }
  converted.resize(static_cast<size_t>(count));
  return converted;
}

}  // namespace firebase
