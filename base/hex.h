// Hex text for bytes: how scenarios, transcripts and tests write messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellmaris {

// Upper-case hex digits, two per byte, no separators.
std::string ToHex(const uint8_t* bytes, size_t count);
std::string ToHex(const std::vector<uint8_t>& bytes);

// Digits in either case, no separators. Absent on an odd count or a non-digit.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

}  // namespace vellmaris
