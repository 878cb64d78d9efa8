// Conversion between UTF-8, the text form used everywhere inside, and the
// platform's native form for file and folder names: UTF-16 on Windows, UTF-8
// on POSIX. Failures give an empty result and, when the caller passes one,
// an error text; on success the error text is left as it was.
//
// Policy: text that is not well-formed (an unpaired surrogate, a broken
// UTF-8 sequence) is converted with U+FFFD in place of the bad part, unless
// the caller asks for kReject, which makes such text fail. POSIX has nothing
// to convert and passes every text through unchanged.
#pragma once

#include <filesystem>
#include <string>

namespace firebase {

// std::wstring on Windows, std::string elsewhere.
using NativePath = std::filesystem::path::string_type;

enum class IllFormedText { kReplace, kReject };

NativePath Utf8ToNative(const std::string& text, std::string* error = nullptr,
                        IllFormedText ill_formed = IllFormedText::kReplace);
std::string NativeToUtf8(const NativePath& text, std::string* error = nullptr,
                         IllFormedText ill_formed = IllFormedText::kReplace);

}  // namespace firebase
