/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, each direction in two passes:
 * a sizing call with no buffer, then a conversion into a buffer one unit larger than the reported
 * size. With kReject, the invalid-character flag makes ill-formed input fail the sizing call,
 * whose GetLastError code goes into the error text; every failure returns an empty result.
 */
#include "base/text.h"

#include "base/win32.h"

#include <climits>

#include "base/internal/error_text.h"

namespace firebase {

using internal::SetErrorText;

NativePath Utf8ToNative(const std::string& text, std::string* error,
                        IllFormedText ill_formed) {
  const DWORD flags =
      ill_formed == IllFormedText::kReject ? MB_ERR_INVALID_CHARS : 0;
  // Empty input returns before the calls, because a sizing result of zero would be read below as a
  // failure; the error text stays untouched.
  if (text.empty()) {
    return NativePath();
  }
  // The Win32 calls take int lengths, so longer text is refused rather than truncated by the cast.
  if (text.size() > INT_MAX) {
    SetErrorText(error, "Utf8ToNative failed: text too long");
    return NativePath();
  }
  const int size = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (needed <= 0) {
    SetErrorText(error, "Utf8ToNative failed with code " +
                            std::to_string(GetLastError()));
    return NativePath();
  }
  // One spare terminator: a conversion that wrote past `needed` is caught.
  NativePath converted(static_cast<size_t>(needed) + 1, L'\0');
  const int count = MultiByteToWideChar(CP_UTF8, flags, text.data(), size,
                                        converted.data(), needed);
  if (count <= 0 || count > needed || converted[needed] != L'\0') {
    SetErrorText(error, "Utf8ToNative failed: MultiByteToWideChar returned " +
                            std::to_string(count));
    return NativePath();
  }
  // Trims the spare terminator and any units that were not written.
  converted.resize(static_cast<size_t>(count));
  return converted;
}

std::string NativeToUtf8(const NativePath& text, std::string* error,
                         IllFormedText ill_formed) {
  const DWORD flags =
      ill_formed == IllFormedText::kReject ? WC_ERR_INVALID_CHARS : 0;
  if (text.empty()) {
    return std::string();
  }
  if (text.size() > INT_MAX) {
    SetErrorText(error, "NativeToUtf8 failed: text too long");
    return std::string();
  }
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, flags, text.data(), size,
                                         nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    SetErrorText(error, "NativeToUtf8 failed with code " +
                            std::to_string(GetLastError()));
    return std::string();
  }
  std::string converted(static_cast<size_t>(needed) + 1, '\0');
  const int count =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), size, converted.data(),
                          needed, nullptr, nullptr);
  // A count above needed, or a changed spare byte, means the call wrote past its stated size.
  if (count <= 0 || count > needed || converted[needed] != '\0') {
    SetErrorText(error, "NativeToUtf8 failed: WideCharToMultiByte returned " +
                            std::to_string(count));
    return std::string();
  }
  converted.resize(static_cast<size_t>(count));
  return converted;
}

}  // namespace firebase
