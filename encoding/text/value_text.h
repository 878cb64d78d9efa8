// A text notation for every value the standard codec carries, exact in both
// directions: ValueFromText(ValueToText(v)) gives v back bit for bit, and
// printing what was parsed from printed text gives the same text.
//
//   null  true  false
//   7  -2               Int32
//   7L  -5000000000L    Int64
//   1.0  -0.0  1e+308  NaN  Infinity  -Infinity  NaN(0x7FF0000000000001)
//                       Float64 (a NaN other than the quiet one by its bits)
//   "text\n\x00\xFF"    String: UTF-8; escapes \" \\ \n \r \t, and \xHH for
//                       other control characters and bytes that are not UTF-8
//   u8[1, 255]  i32[-1]  i64[2]  f32[1.5]  f64[0.25]   the typed lists
//   [1, "a"]            List
//   {"a": 1, 2: null}   Map, in the codec's key order
//   #129 [...]          a value under an extension type byte (128 to 255)
//
// Nesting is limited as the codec limits it (lists, maps and extension
// values count a level each). Map keys cannot hold extension values: custom
// keys have no stable order, so such a map has no exact form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/encodable_value.h"

namespace flutter {

// A value that travels under a codec extension's type byte, kept as the type
// byte and the one value that follows it on the wire. Held in a CustomValue.
struct ExtensionValue {
  uint8_t type = 128;
  EncodableValue value;
};

struct TextOptions {
  // Strings longer than this many bytes print cut short with "…" before the
  // closing quote; 0 prints them whole. Elided text does not parse back.
  size_t max_string_bytes = 0;
};

// Levels below the codec's nesting limit print as null, which is how the
// codec reads them; a CustomValue not holding an ExtensionValue prints as
// <custom>, which does not parse.
std::string ValueToText(const EncodableValue& value,
                        const TextOptions& options = {});

struct TextError {
  size_t position = 0;  // byte offset into the text
  std::string message;
};

// Absent, with `error` filled when given, for text that is not one complete
// value (surrounding white space is allowed).
std::optional<EncodableValue> ValueFromText(std::string_view text,
                                            TextError* error = nullptr);

}  // namespace flutter
