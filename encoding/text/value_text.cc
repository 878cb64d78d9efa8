/*
 * Converts EncodableValue trees to a readable notation and back. Printer walks a value recursively
 * and appends to a caller's string. Parser is a recursive-descent reader that moves one cursor
 * through a string_view and keeps the first error it meets. Both limit nesting to the codec's
 * kMaxNestingDepth: past it, Printer writes null and Parser fails. Utf8SequenceLength supplies
 * both the printer's escaping and the parser's check of string bytes. Floats print in a form the
 * parser turns back into the same bits, NaN payloads included.
 */
#include "encoding/text/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "encoding/standard_codec.h"
#include "encoding/text/internal/utf8.h"

namespace flutter {
namespace internal {

// Returns the length of the well-formed UTF-8 sequence at `bytes`, or 0 when it is malformed or
// runs past `available`. `available` must be at least 1, because the first byte is read
// unconditionally.
size_t Utf8SequenceLength(const uint8_t* bytes, size_t available) {
  const uint8_t first = bytes[0];
  if (first < 0x80) {
    return 1;
  }
  size_t length = 0;
  // The range the second byte must lie in excludes overlong forms,
  // surrogates and code points above U+10FFFF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so they fall through to 0
  // along with continuation bytes and 0xF5 and above.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    // E0 80 80, for example, fails because after 0xE0 the second byte must be A0 to BF. After 0xED
    // the limit of 9F excludes the surrogates, and after 0xF4 the limit of 8F keeps code points at
    // or below U+10FFFF.
    low = first == 0xE0 ? 0xA0 : 0x80;
    high = first == 0xED ? 0x9F : 0xBF;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    low = first == 0xF0 ? 0x90 : 0x80;
    high = first == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // `available` is tested first, so the second byte and the loop's bytes are only read when the
  // whole sequence is present.
  if (available < length || bytes[1] < low || bytes[1] > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace internal

namespace {

// Sharing the codec's limit keeps printed and parsed nesting within what the codec itself reads.
constexpr int kMaxDepth = StandardCodecSerializer::kMaxNestingDepth;
// Appended where a string is cut short for display.
constexpr char kEllipsis[] = "\xE2\x80\xA6";

// The bits of a floating-point type, and the one NaN that prints as "NaN".
template <typename T>
struct FloatBits;
template <>
struct FloatBits<double> {
  using Bits = uint64_t;
  static constexpr Bits kQuietNaN = 0x7FF8000000000000u;
  static constexpr Bits kExponent = 0x7FF0000000000000u;
  static constexpr Bits kMantissa = 0x000FFFFFFFFFFFFFu;
};
template <>
struct FloatBits<float> {
  using Bits = uint32_t;
  static constexpr Bits kQuietNaN = 0x7FC00000u;
  static constexpr Bits kExponent = 0x7F800000u;
  static constexpr Bits kMantissa = 0x007FFFFFu;
};

// memcpy reads the representation without breaking aliasing rules; each specialisation's Bits has
// the same size as its float type.
template <typename T>
typename FloatBits<T>::Bits BitsOf(T value) {
  typename FloatBits<T>::Bits bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

template <typename T>
void AppendFloat(T value, std::string* out) {
  using Bits = typename FloatBits<T>::Bits;
  // Only the one canonical quiet NaN prints as a bare "NaN". Any other NaN, including one with the
  // sign bit set, prints its bits most significant byte first, so Float can rebuild the exact
  // payload.
  if (std::isnan(value)) {
    const Bits bits = BitsOf(value);
    if (bits == FloatBits<T>::kQuietNaN) {
      *out += "NaN";
      return;
    }
    uint8_t bytes[sizeof(Bits)];
    for (size_t i = 0; i < sizeof(Bits); ++i) {
      bytes[i] = static_cast<uint8_t>(bits >> (8 * (sizeof(Bits) - 1 - i)));
    }
    *out += "NaN(0x" + vellmaris::ToHex(bytes, sizeof(bytes)) + ")";
    return;
  }
  if (std::isinf(value)) {
    *out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  // The shortest text that reads back as the same bits.
  char buffer[64];
  // to_chars without a format gives the shortest decimal that reads back to the same value.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  *out += text;
  // For example 1.0 comes out as "1" and becomes "1.0", while 1e+100 already holds an 'e' and is
  // left alone.
  if (text.find_first_of(".e") == std::string_view::npos) {
    *out += ".0";  // never mistaken for an integer
  }
}

// Holds references to the options and the output string, so both must outlive the Printer.
class Printer {
 public:
  Printer(const TextOptions& options, std::string* out)
      : options_(options), out_(*out) {}

  // `depth` counts the levels entered so far, as the codec counts them.
  void Value(const EncodableValue& value, int depth) {
    switch (value.Kind()) {
      case ValueKind::Null:
        out_ += "null";
        return;
      case ValueKind::Bool:
        out_ += value.Get<bool>() ? "true" : "false";
        return;
      case ValueKind::Int32:
        out_ += std::to_string(value.Get<int32_t>());
        return;
      // The 'L' suffix is what makes Parser read the number back as Int64 rather than Int32.
      case ValueKind::Int64:
        out_ += std::to_string(value.Get<int64_t>());
        out_ += 'L';
        return;
      case ValueKind::Float64:
        AppendFloat(value.Get<double>(), &out_);
        return;
      case ValueKind::String:
        String(value.Get<std::string>());
        return;
      case ValueKind::ByteList:
        TypedList("u8", value.Get<std::vector<uint8_t>>());
        return;
      case ValueKind::Int32List:
        TypedList("i32", value.Get<std::vector<int32_t>>());
        return;
      case ValueKind::Int64List:
        TypedList("i64", value.Get<std::vector<int64_t>>());
        return;
      case ValueKind::Float32List:
        TypedList("f32", value.Get<std::vector<float>>());
        return;
      case ValueKind::Float64List:
        TypedList("f64", value.Get<std::vector<double>>());
        return;
      case ValueKind::List: {
        // A list, map or extension that would open one level past kMaxDepth prints as null rather
        // than recursing, so the output never nests deeper than Parser's Enter accepts.
        if (depth + 1 > kMaxDepth) {
          out_ += "null";
          return;
        }
        out_ += '[';
        bool first = true;
        for (const EncodableValue& element : value.Get<ValueList>()) {
          if (!first) {
            out_ += ", ";
          }
          first = false;
          Value(element, depth + 1);
        }
        out_ += ']';
        return;
      }
      case ValueKind::Map: {
        if (depth + 1 > kMaxDepth) {
          out_ += "null";
          return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, mapped] : value.Get<ValueMap>()) {
          if (!first) {
            out_ += ", ";
          }
          first = false;
          Value(key, depth + 1);
          out_ += ": ";
          Value(mapped, depth + 1);
        }
        out_ += '}';
        return;
      }
      case ValueKind::Custom: {
        const auto* extension =
            value.Get<CustomValue>().Extract<ExtensionValue>();
        // Custom values other than ExtensionValue print as "<custom>", which ValueFromText rejects
        // as an unexpected character.
        if (extension == nullptr) {
          out_ += "<custom>";
        } else if (depth + 1 > kMaxDepth) {
          out_ += "null";
        } else {
          out_ += '#';
          out_ += std::to_string(extension->type);
          out_ += ' ';
          Value(extension->value, depth + 1);
        }
        return;
      }
    }
  }

 private:
  // `limit` counts source bytes, and a max_string_bytes of 0 means no limit. An escape consumes
  // one source byte, while a valid multi-byte sequence is copied whole.
  void String(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    const size_t limit =
        options_.max_string_bytes != 0 ? options_.max_string_bytes : size;
    out_ += '"';
    size_t at = 0;
    while (at < size && at < limit) {
      const uint8_t c = bytes[at];
      const size_t length = internal::Utf8SequenceLength(bytes + at, size - at);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c == '\n') {
        out_ += "\\n";
      } else if (c == '\r') {
        out_ += "\\r";
      } else if (c == '\t') {
        out_ += "\\t";
      } else if (length == 0 || c < 0x20 || c == 0x7F ||
                 // C1 control characters, U+0080 to U+009F.
                 (c == 0xC2 && bytes[at + 1] < 0xA0)) {
        // One byte at a time: what follows an escaped byte is looked at
        // afresh.
        out_ += "\\x" + vellmaris::ToHex(&c, 1);
      } else {
        // A sequence that starts before the limit is copied whole, so the output can run up to
        // three bytes past the limit but always stays valid UTF-8.
        out_.append(text, at, length);
        at += length;
        continue;
      }
      ++at;
    }
    // The ellipsis marks only a string that stopped early, never one that was printed to its end.
    if (at < size) {
      out_ += kEllipsis;
    }
    out_ += '"';
  }

  // Prints the kind before the brackets, as in "i32[1, 2]". uint8_t elements reach to_string
  // promoted to int, so they print as numbers. Floating elements go through AppendFloat so that
  // NaN bits survive.
  template <typename T>
  void TypedList(const char* kind, const std::vector<T>& elements) {
    out_ += kind;
    out_ += '[';
    for (size_t i = 0; i < elements.size(); ++i) {
      if (i != 0) {
        out_ += ", ";
      }
      if constexpr (std::is_floating_point_v<T>) {
        AppendFloat(elements[i], &out_);
      } else {
        out_ += std::to_string(elements[i]);
      }
    }
    out_ += ']';
  }

  const TextOptions& options_;
  std::string& out_;
};

// The only characters Parser skips between tokens.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters of keywords, typed-list kinds and extension type digits, as gathered by Word.
bool IsWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Keeps one cursor `at_` over a view of the caller's text, which must outlive the parser. Each
// parsing method returns false right after Fail, and every caller passes that false straight up,
// so the recorded error is the first one met.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Whitespace is allowed before and after the value; any other trailing text fails. `error` is
  // optional.
  std::optional<EncodableValue> Parse(TextError* error) {
    EncodableValue value;
    SkipSpace();
    bool parsed = Value(0, &value);
    if (parsed) {
      SkipSpace();
      if (at_ < text_.size()) {
        parsed = Fail(at_, "unexpected text after the value");
      }
    }
    if (!parsed) {
      if (error != nullptr) {
        *error = error_;
      }
      return std::nullopt;
    }
    return value;
  }

 private:
  // Returns false so that callers can write `return Fail(...)`.
  bool Fail(size_t at, std::string message) {
    error_.position = at;
    error_.message = std::move(message);
    return false;
  }

  void SkipSpace() {
    while (at_ < text_.size() && IsSpace(text_[at_])) {
      ++at_;
    }
  }

  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Returns an empty view when the cursor is not on a word character, and leaves the cursor where
  // it was.
  std::string_view Word() {
    const size_t start = at_;
    while (at_ < text_.size() && IsWordCharacter(text_[at_])) {
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  // `depth` is the number of levels already entered, so with a limit of N the Nth nested container
  // is accepted and the next one fails at its opening character.
  bool Enter(size_t start, int depth) {
    if (depth + 1 > kMaxDepth) {
      return Fail(
          start, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    return true;
  }

  bool Value(int depth, EncodableValue* out) {
    if (at_ == text_.size()) {
      return Fail(at_, "a value is missing");
    }
    const size_t start = at_;
    const char c = text_[at_];
    if (c == '"') {
      std::string text;
      if (!String(&text)) {
        return false;
      }
      *out = EncodableValue(std::move(text));
      return true;
    }
    if (c == '[') {
      return Enter(start, depth) && List(depth + 1, out);
    }
    if (c == '{') {
      return Enter(start, depth) && Map(depth + 1, out);
    }
    if (c == '#') {
      return Enter(start, depth) && Extension(depth + 1, out);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      return Number(out);
    }
    // Words such as "NaN" or "Infinity" are parsed again from `start` by Float, which also reads
    // an optional "(0x…)" suffix.
    const std::string_view word = Word();
    if (word == "null") {
      *out = EncodableValue();
    } else if (word == "true" || word == "false") {
      *out = EncodableValue(word == "true");
    } else if (word == "NaN" || word == "Infinity") {
      at_ = start;
      double number = 0;
      if (!Float(&number)) {
        return false;
      }
      *out = EncodableValue(number);
    } else if (word == "u8") {
      return TypedList<uint8_t>(out);
    } else if (word == "i32") {
      return TypedList<int32_t>(out);
    } else if (word == "i64") {
      return TypedList<int64_t>(out);
    } else if (word == "f32") {
      return TypedList<float>(out);
    } else if (word == "f64") {
      return TypedList<double>(out);
    } else if (word.empty()) {
      const auto byte = static_cast<uint8_t>(c);
      return Fail(start,
                  byte > 0x20 && byte < 0x7F
                      ? std::string("unexpected character '") + c + "'"
                      : "unexpected byte 0x" + vellmaris::ToHex(&byte, 1));
    } else {
      return Fail(start, "unknown word '" + std::string(word) + "'");
    }
    return true;
  }

  // Raw string bytes must be valid UTF-8 and at least 0x20. A raw DEL byte is accepted even though
  // Printer escapes it.
  bool String(std::string* out) {
    const size_t open = at_++;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!Escape(out)) {
          return false;
        }
        continue;
      }
      const auto byte = static_cast<uint8_t>(c);
      if (byte < 0x20) {
        return Fail(at_, "control character in a string (write it escaped)");
      }
      const size_t length =
          internal::Utf8SequenceLength(bytes + at_, text_.size() - at_);
      if (length == 0) {
        return Fail(at_, "bytes in a string that are not UTF-8 (write \\xHH)");
      }
      out->append(text_.data() + at_, length);
      at_ += length;
    }
    return Fail(open, "unterminated string");
  }

  bool Escape(std::string* out) {
    const size_t start = at_++;
    if (at_ == text_.size()) {
      return Fail(start, "unterminated escape");
    }
    const char c = text_[at_++];
    switch (c) {
      case '"':
      case '\\':
        out->push_back(c);
        return true;
      case 'n':
        out->push_back('\n');
        return true;
      case 'r':
        out->push_back('\r');
        return true;
      case 't':
        out->push_back('\t');
        return true;
      case 'x': {
        // `substr` stops at the end of the text, so a single trailing digit gives one character
        // and fails the size check. Any byte value may be written, which lets printed "\xHH"
        // escapes of non-UTF-8 bytes read back.
        const auto byte = vellmaris::FromHex(text_.substr(at_, 2));
        if (!byte || byte->size() != 1) {
          return Fail(start, "\\x needs two hex digits");
        }
        at_ += 2;
        out->push_back(static_cast<char>(byte->front()));
        return true;
      }
      default:
        return Fail(start, "unknown escape");
    }
  }

  // Separated by commas, closed by `close`; `element` parses one item.
  template <typename Element>
  bool Sequence(char close, Element element) {
    SkipSpace();
    if (Take(close)) {
      return true;
    }
    // "[]" is accepted by the check above, but a trailing comma as in "[1,]" fails: the element
    // parser then meets ']' and reports an unexpected character.
    for (;;) {
      if (!element()) {
        return false;
      }
      SkipSpace();
      if (Take(close)) {
        return true;
      }
      if (!Take(',')) {
        return Fail(at_, at_ == text_.size()
                             ? std::string("unterminated list or map")
                             : std::string("expected ',' or '") + close + "'");
      }
      SkipSpace();
    }
  }

  bool List(int depth, EncodableValue* out) {
    ++at_;  // '['
    ValueList list;
    if (!Sequence(']', [&] {
          // The element is built in place at the back of the list, so a failure leaves a partial
          // list that is simply discarded.
          list.emplace_back();
          return Value(depth, &list.back());
        })) {
      return false;
    }
    *out = EncodableValue(std::move(list));
    return true;
  }

  bool Map(int depth, EncodableValue* out) {
    ++at_;  // '{'
    ValueMap map;
    if (!Sequence('}', [&] {
          const size_t key_at = at_;
          // Any Extension parsed while reading the key, at any depth, raises the counter, so a
          // single comparison finds extensions nested anywhere inside the key.
          const uint64_t extensions_before = extensions_parsed_;
          EncodableValue key;
          if (!Value(depth, &key)) {
            return false;
          }
          // Counted as they are parsed, so that no key is walked again.
          if (extensions_parsed_ != extensions_before) {
            return Fail(key_at, "a map key cannot hold an extension value");
          }
          SkipSpace();
          if (!Take(':')) {
            return Fail(at_, "expected ':' after a map key");
          }
          SkipSpace();
          EncodableValue mapped;
          if (!Value(depth, &mapped)) {
            return false;
          }
          // A repeated key is found only after its mapped value has been parsed, but the error
          // points at the key.
          if (!map.emplace(std::move(key), std::move(mapped)).second) {
            return Fail(key_at, "repeated map key");
          }
          return true;
        })) {
      return false;
    }
    *out = EncodableValue(std::move(map));
    return true;
  }

  bool Extension(int depth, EncodableValue* out) {
    const size_t digits_at = ++at_;  // after '#'
    // Word also takes letters, so "#12a" is read whole and rejected because from_chars stops
    // before the 'a'. On overflow from_chars leaves `type` at 0, which then fails the range test.
    const std::string_view digits = Word();
    unsigned type = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), type);
    if (digits.empty() || result.ptr != digits.data() + digits.size() ||
        type < 128 || type > 255) {
      return Fail(digits_at,
                  "an extension type byte is a number from 128 to "
                  "255");
    }
    // Whitespace may separate the type byte from its value, as in "#129 null".
    SkipSpace();
    ExtensionValue extension;
    extension.type = static_cast<uint8_t>(type);
    if (!Value(depth, &extension.value)) {
      return false;
    }
    *out = EncodableValue(CustomValue(std::move(extension)));
    // Raised only once parsing succeeds; Map compares this counter before and after each key.
    ++extensions_parsed_;
    return true;
  }

  // The characters a number is made of; what they mean is decided after.
  std::string_view NumberText() {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') {
      ++at_;
    }
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const bool sign_of_exponent =
          (c == '-' || c == '+') && at_ > start &&
          (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E');
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
            sign_of_exponent)) {
        break;
      }
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  // "-Infinity" is caught by its "-I" prefix before NumberText runs. After that an 'L' suffix
  // selects Int64; a '.', 'e' or 'E' selects a double, parsed again from `start`; anything else is
  // Int32. "3000000000", for example, fails with the hint to add L.
  bool Number(EncodableValue* out) {
    const size_t start = at_;
    if (text_.compare(at_, 2, "-I") == 0) {
      double number = 0;
      if (!Float(&number)) {
        return false;
      }
      *out = EncodableValue(number);
      return true;
    }
    const std::string_view text = NumberText();
    if (Take('L')) {
      int64_t number = 0;
      if (!Integer(text, start, &number, "Int64")) {
        return false;
      }
      *out = EncodableValue(number);
      return true;
    }
    if (text.find_first_of(".eE") != std::string_view::npos) {
      at_ = start;
      double number = 0;
      if (!Float(&number)) {
        return false;
      }
      *out = EncodableValue(number);
      return true;
    }
    int32_t number = 0;
    if (!Integer(text, start, &number, "Int32 (add L for Int64)")) {
      return false;
    }
    *out = EncodableValue(number);
    return true;
  }

  // The range error is tested first so that overflow is named as such. A lone "-" gives an
  // invalid-argument result and is reported as malformed, as is "1.5" followed by L, where
  // from_chars stops at '.'.
  template <typename T>
  bool Integer(std::string_view text, size_t start, T* number,
               const char* kind) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *number);
    if (result.ec == std::errc::result_out_of_range) {
      return Fail(start, std::string("number out of range for ") + kind);
    }
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
      return Fail(start, "malformed number");
    }
    return true;
  }

  // Takes "Infinity" with or without a sign, and "NaN" only without one, so "-NaN" fails as
  // malformed. "NaN(0x…)" needs exactly 2 × sizeof(Bits) digits: 16 for double, 8 for float.
  template <typename T>
  bool Float(T* number) {
    using Bits = typename FloatBits<T>::Bits;
    const size_t start = at_;
    const bool negative = Take('-');
    const size_t word_at = at_;
    const bool spelled = at_ < text_.size() && IsWordCharacter(text_[at_]) &&
                         !(text_[at_] >= '0' && text_[at_] <= '9');
    const std::string_view word = spelled ? Word() : std::string_view();
    if (word == "Infinity") {
      *number = negative ? -std::numeric_limits<T>::infinity()
                         : std::numeric_limits<T>::infinity();
      return true;
    }
    if (word == "NaN" && !negative) {
      if (!Take('(')) {
        Bits bits = FloatBits<T>::kQuietNaN;
        std::memcpy(number, &bits, sizeof(bits));
        return true;
      }
      const size_t digits = 2 * sizeof(Bits);
      Bits bits = 0;
      if (text_.compare(at_, 2, "0x") != 0 ||
          at_ + 2 + digits >= text_.size() || text_[at_ + 2 + digits] != ')') {
        return Fail(start, "NaN bits are written NaN(0x" +
                               std::string(digits, 'H') + ")");
      }
      // Written most significant first.
      const auto bytes = vellmaris::FromHex(text_.substr(at_ + 2, digits));
      if (!bytes) {
        return Fail(start, "NaN bits are written in hex digits");
      }
      // The bytes are folded most significant first, the same order AppendFloat writes them.
      for (const uint8_t byte : *bytes) {
        bits = static_cast<Bits>((bits << 8) | byte);
      }
      // Rejects patterns that are not NaNs, such as an all-ones exponent with a zero mantissa,
      // which is an infinity.
      if ((bits & FloatBits<T>::kExponent) != FloatBits<T>::kExponent ||
          (bits & FloatBits<T>::kMantissa) == 0) {
        return Fail(start, "those bits are not a NaN");
      }
      at_ += 2 + digits + 1;
      std::memcpy(number, &bits, sizeof(bits));
      return true;
    }
    // Other spellings, such as "inf" or "-nan", fail at the word itself.
    if (!word.empty()) {
      return Fail(word_at, "malformed number");
    }
    // Parsed again from the sign, so from_chars sees the whole number. A float element such as
    // 1e39 is out of range for f32.
    at_ = start;
    const std::string_view text = NumberText();
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *number);
    if (result.ec == std::errc::result_out_of_range) {
      return Fail(start, "number out of range");
    }
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
      return Fail(start, "malformed number");
    }
    return true;
  }

  // Only whitespace may come between the kind and '['. An 'L' suffix is not accepted inside a
  // list: in "i64[1L]" the number ends before 'L', and Sequence then reports that it expected ','
  // or ']'.
  template <typename T>
  bool TypedList(EncodableValue* out) {
    SkipSpace();
    if (!Take('[')) {
      return Fail(at_, "expected '[' after the kind of a typed list");
    }
    std::vector<T> elements;
    if (!Sequence(']', [&] {
          T element{};
          if constexpr (std::is_floating_point_v<T>) {
            if (!Float(&element)) {
              return false;
            }
          } else {
            const size_t start = at_;
            const std::string_view text = NumberText();
            if constexpr (std::is_same_v<T, uint8_t>) {
              unsigned number = 0;
              // Caught before from_chars, which would otherwise call an unsigned "-1" malformed
              // instead of out of range.
              if (!text.empty() && text[0] == '-') {
                return Fail(start, "number out of range for a byte");
              }
              if (!Integer(text, start, &number, "a byte")) {
                return false;
              }
              // The number is read as unsigned first, so "256" parses and is then rejected here.
              if (number > 255) {
                return Fail(start, "number out of range for a byte");
              }
              element = static_cast<uint8_t>(number);
            } else if (!Integer(text, start, &element,
                                sizeof(T) == 4 ? "Int32" : "Int64")) {
              return false;
            }
          }
          elements.push_back(element);
          return true;
        })) {
      return false;
    }
    *out = EncodableValue(std::move(elements));
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
  // Extension values parsed so far, at any depth.
  uint64_t extensions_parsed_ = 0;
  TextError error_;
};

}  // namespace

// Starts at depth 0, the same count the codec uses for a top-level value.
std::string ValueToText(const EncodableValue& value,
                        const TextOptions& options) {
  std::string text;
  Printer(options, &text).Value(value, 0);
  return text;
}

std::optional<EncodableValue> ValueFromText(std::string_view text,
                                            TextError* error) {
  return Parser(text).Parse(error);
}

}  // namespace flutter
