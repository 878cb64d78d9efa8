/*
 * Pins the text notation to the codec from several sides. A table of hand-picked values fixes the
 * exact printed text of each, and checks that parsing it gives the value back bit for bit and
 * prints the same text again. Seeded random values, extensions included, go through the same round
 * trip. Malformed inputs must fail with a given byte offset and message fragment. The nesting test
 * ties the parser's depth limit to the codec's by encoding the deepest accepted text and decoding
 * it with the extension-aware codec.
 */
#include "encoding/text/value_text.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoding/standard_codec.h"
#include "encoding/text/message_text.h"
#include "encoding/value_testing.h"

namespace flutter {
namespace {

// Reinterprets an unsigned integer's bits as a floating type of the same size by memcpy, so tests
// can build NaNs with a chosen payload or sign, such as 0x7FF0000000000001, which arithmetic does
// not give.
template <typename T, typename Bits>
T FromBits(Bits bits) {
  // Equal sizes keep the copy from reading past bits or leaving part of value unset.
  static_assert(sizeof(T) == sizeof(Bits));
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

// Builds what the notation's #NNN prefix parses to: a CustomValue holding an ExtensionValue with
// that type byte.
EncodableValue Extension(uint8_t type, EncodableValue value) {
  return EncodableValue(CustomValue(ExtensionValue{type, std::move(value)}));
}

// Wraps innermost in one-element lists, the last wrap outermost; Nested(2, x) is [[x]].
EncodableValue Nested(int levels, EncodableValue innermost) {
  EncodableValue value = std::move(innermost);
  for (int i = 0; i < levels; ++i) {
    value = EncodableValue(ValueList{std::move(value)});
  }
  return value;
}

// Repeat("[", 3) is "[[[".
std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

::testing::AssertionResult ReadsBackAs(const std::string& text,
                                       const EncodableValue& value) {
  // Three checks in order: the text parses, the result matches value bit for bit, and printing it
  // again gives text exactly; the first one that fails names itself, with the error offset for a
  // parse failure.
  TextError error;
  const auto parsed = ValueFromText(text, &error);
  if (!parsed) {
    return ::testing::AssertionFailure()
           << text << " does not parse: " << error.message << " at "
           << error.position;
  }
  // SameValue rather than ==, so -0.0 against 0.0 and NaN payloads are told apart.
  if (!SameValue(*parsed, value)) {
    return ::testing::AssertionFailure()
           << text << " parses as " << ValueToText(*parsed);
  }
  // Catches text that parses to the right value but is not the printer's own form, such as text
  // with extra white space.
  if (ValueToText(*parsed) != text) {
    return ::testing::AssertionFailure()
           << text << " prints back as " << ValueToText(*parsed);
  }
  return ::testing::AssertionSuccess();
}

// Rows cover the edges of each kind: lowest Int32 and Int64, signed zero, shortest double forms,
// NaNs by payload and sign, each escape, byte runs that are not UTF-8, every typed list, map key
// order and nested extensions.
TEST(ValueTextTest, PrintsEveryKindAndReadsItBack) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    EncodableValue value;
    std::string text;
  } cases[] = {
      {EncodableValue(), "null"},
      {EncodableValue(true), "true"},
      {EncodableValue(false), "false"},
      {EncodableValue(int32_t{7}), "7"},
      {EncodableValue(std::numeric_limits<int32_t>::min()), "-2147483648"},
      {EncodableValue(int64_t{7}), "7L"},
      {EncodableValue(std::numeric_limits<int64_t>::min()),
       "-9223372036854775808L"},
      {EncodableValue(1.0), "1.0"},
      {EncodableValue(-0.0), "-0.0"},
      {EncodableValue(0.1), "0.1"},
      {EncodableValue(123456.0), "123456.0"},
      {EncodableValue(1e21), "1e+21"},
      {EncodableValue(1e308), "1e+308"},
      {EncodableValue(5e-324), "5e-324"},
      {EncodableValue(kInfinity), "Infinity"},
      {EncodableValue(-kInfinity), "-Infinity"},
      {EncodableValue(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {EncodableValue(FromBits<double>(uint64_t{0x7FF0000000000001})),
       "NaN(0x7FF0000000000001)"},
      {EncodableValue(FromBits<double>(uint64_t{0xFFF8000000000000})),
       "NaN(0xFFF8000000000000)"},
      {EncodableValue(""), "\"\""},
      {EncodableValue("a\"b\\c"), "\"a\\\"b\\\\c\""},
      {EncodableValue(std::string("\n\r\t\x01\x7F\0z", 7)),
       "\"\\n\\r\\t\\x01\\x7F\\x00z\""},
      {EncodableValue("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Not UTF-8: a stray byte, a C1 control, a surrogate, an overlong
      // slash, a sequence cut short before a quote.
      {EncodableValue("\xFF"), "\"\\xFF\""},
      {EncodableValue("\xC2\x85"), "\"\\xC2\\x85\""},
      {EncodableValue("\xED\xA0\x80"), "\"\\xED\\xA0\\x80\""},
      {EncodableValue("\xC0\xAF"), "\"\\xC0\\xAF\""},
      {EncodableValue("\xE2\x82\""), "\"\\xE2\\x82\\\"\""},
      {EncodableValue(std::vector<uint8_t>{}), "u8[]"},
      {EncodableValue(std::vector<uint8_t>{0, 255}), "u8[0, 255]"},
      {EncodableValue(std::vector<int32_t>{-1, 2147483647}),
       "i32[-1, 2147483647]"},
      {EncodableValue(
           std::vector<int64_t>{std::numeric_limits<int64_t>::min()}),
       "i64[-9223372036854775808]"},
      {EncodableValue(std::vector<float>{
           1.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
           FromBits<float>(uint32_t{0x7FC00001}), 0.1f}),
       "f32[1.5, -0.0, NaN, NaN(0x7FC00001), 0.1]"},
      {EncodableValue(std::vector<double>{0.25, -kInfinity}),
       "f64[0.25, -Infinity]"},
      {EncodableValue(ValueList{}), "[]"},
      {EncodableValue(ValueList{int32_t{1}, "a", ValueList{nullptr}}),
       "[1, \"a\", [null]]"},
      {EncodableValue(ValueMap{}), "{}"},
      // The codec's order: by kind first, so Int32 5 before Int64 5.
      {EncodableValue(ValueMap{{"b", int32_t{1}},
                               {"a", int32_t{2}},
                               {int64_t{5}, nullptr},
                               {int32_t{5}, nullptr}}),
       "{5: null, 5L: null, \"a\": 2, \"b\": 1}"},
      {Extension(129, ValueList{"k", nullptr}), "#129 [\"k\", null]"},
      {Extension(130, ValueList{"n", Extension(129, ValueList{}), nullptr,
                                ValueMap{{"c", true}}}),
       "#130 [\"n\", #129 [], null, {\"c\": true}]"},
      {Extension(255, Extension(128, int32_t{0})), "#255 #128 0"},
      {EncodableValue(ValueMap{{int32_t{1}, Extension(129, nullptr)},
                               {int32_t{2}, int32_t{3}}}),
       "{1: #129 null, 2: 3}"},
  };
  for (const auto& c : cases) {
    // Printing is checked on its own first, so a wrong print shows the expected text; ReadsBackAs
    // then checks parsing and the reprint.
    EXPECT_EQ(ValueToText(c.value), c.text);
    EXPECT_TRUE(ReadsBackAs(c.text, c.value));
  }
}

TEST(ValueTextTest, RandomValuesRoundTripExactly) {
  // A fixed seed gives the same 2000 values on every run, so the index in a failure names a value
  // that can be rebuilt.
  RandomValues values(20261216, /*extensions=*/true);
  for (int i = 0; i < 2000; ++i) {
    const EncodableValue original = values.Next();
    const std::string text = ValueToText(original);
    // ASSERT stops at the first mismatch, so only one failing value is reported.
    ASSERT_TRUE(ReadsBackAs(text, original)) << "value " << i;
  }
}

TEST(ValueTextTest, AcceptsWhiteSpaceBetweenTokens) {
  // Space, tab, CR and LF are skipped between any two tokens; printing then puts one space after
  // each comma, colon and type byte, and none inside brackets.
  const auto value = ValueFromText(" \t[ 1 ,\n{ \"a\" :2L } , #129\r\n[ ] ]  ");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(ValueToText(*value), "[1, {\"a\": 2L}, #129 []]");
}

TEST(ValueTextTest, RejectsMalformedTextWithItsPosition) {
  // 513 open brackets: the last one, at offset 512, is the first past the limit the message names.
  const std::string too_deep = Repeat("[", 513);
  const struct {
    std::string text;
    size_t position;
    std::string message;
  } cases[] = {
      {"", 0, "a value is missing"},
      {"\"abc", 0, "unterminated string"},
      {"[\"a\\qb\"]", 3, "unknown escape"},
      {"\"\\x4\"", 1, "\\x needs two hex digits"},
      {"\"a\\", 2, "unterminated escape"},
      {"\"a\nb\"", 2, "control character"},
      {"\"a\xFF\"", 2, "not UTF-8"},
      {"u9[1]", 0, "unknown word 'u9'"},
      {"@", 0, "unexpected character '@'"},
      {"[\x01]", 1, "unexpected byte 0x01"},
      {"u8 1", 3, "expected '['"},
      {"2147483648", 0, "out of range for Int32"},
      {"-9223372036854775809L", 0, "out of range for Int64"},
      {"u8[1, 256]", 6, "out of range for a byte"},
      {"u8[-1]", 3, "out of range for a byte"},
      {"i32[2147483648]", 4, "out of range for Int32"},
      {"1e400", 0, "out of range"},
      {"f32[1e39]", 4, "out of range"},
      {"1.5L", 0, "malformed number"},
      {"-", 0, "malformed number"},
      {"-NaN", 0, "malformed number"},
      {"NaN(0x7FF0000000000000)", 0, "not a NaN"},
      {"NaN(0x12)", 0, "NaN bits are written"},
      {"[1, 2", 5, "unterminated list or map"},
      {"[1 2]", 3, "expected ',' or ']'"},
      {"{1 2}", 3, "expected ':'"},
      {"{1: 2, 1: 3}", 7, "repeated map key"},
      {"{NaN: 1, 0.5: 2}", 9, "repeated map key"},
      {"{[#129 1]: 2}", 1, "cannot hold an extension value"},
      {"{0: 1, {1: #129 1}: 2}", 7, "cannot hold an extension value"},
      {"#5 1", 1, "from 128 to 255"},
      {"#256 1", 1, "from 128 to 255"},
      {"#129", 4, "a value is missing"},
      {"1 2", 2, "unexpected text after the value"},
      {too_deep, 512, "nested deeper than 512 levels"},
      {Repeat("#129 ", 513) + "null", size_t{5} * 512,
       "nested deeper than 512"},
  };
  for (const auto& c : cases) {
    // Only the first 40 bytes go in the trace, since the deep cases run to thousands of bytes.
    SCOPED_TRACE(c.text.substr(0, 40));
    TextError error;
    // The offset and message are read only after the parse is seen to fail.
    EXPECT_FALSE(ValueFromText(c.text, &error).has_value());
    EXPECT_EQ(error.position, c.position);
    EXPECT_NE(error.message.find(c.message), std::string::npos)
        << error.message;
  }
}

TEST(ValueTextTest, NestingStopsWhereTheCodecStops) {
  // limit - 1 lists around one extension value make limit levels, since an extension counts as a
  // level and the null inside it adds none.
  const int limit = StandardCodecSerializer::kMaxNestingDepth;
  // The deepest text the parser takes is what the codec still reads whole,
  // and the renderer shows it again.
  const std::string deepest =
      Repeat("[", limit - 1) + "#129 null" + Repeat("]", limit - 1);
  const auto value = ValueFromText(deepest);
  ASSERT_TRUE(value.has_value());
  // Encoding the parsed value and decoding it with the extension-aware codec must give it back
  // whole, and rendering the bytes straight to text must give the same text.
  const std::vector<uint8_t> bytes = EncodeMessage(*value);
  const auto decoded =
      StandardMessageCodec::InstanceFor(&ExtensionSerializer::Instance())
          .Decode(bytes.data(), bytes.size());
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(SameValue(*decoded, *value));
  EXPECT_EQ(RenderMessage(bytes.data(), bytes.size()), deepest);
  // One more bracket puts the value a level past the limit, so the parser refuses it.
  EXPECT_FALSE(ValueFromText("[" + deepest + "]").has_value());

  // Deeper values built in code print without crashing, cut off as null.
  EXPECT_EQ(ValueToText(Nested(limit + 100, EncodableValue(1.0))),
            Repeat("[", limit) + "null" + Repeat("]", limit));
}

TEST(ValueTextTest, ElidesLongStringsOnlyWhenAsked) {
  const EncodableValue value(
      ValueList{"abcdef", "\xC3\xA9\xC3\xA9\xC3\xA9", "abc"});
  // With 3 bytes: "abcdef" keeps "abc"; the six-byte "ééé" keeps two é (four bytes) rather than
  // cut inside a UTF-8 sequence; "abc", exactly 3 bytes, prints whole with no ellipsis.
  EXPECT_EQ(ValueToText(value, TextOptions{3}),
            "[\"abc\xE2\x80\xA6\", \"\xC3\xA9\xC3\xA9\xE2\x80\xA6\", \"abc\"]");
  EXPECT_EQ(ValueToText(value),
            "[\"abcdef\", \"\xC3\xA9\xC3\xA9\xC3\xA9\", \"abc\"]");
}

TEST(ValueTextTest, OtherCustomValuesHaveNoNotation) {
  // A CustomValue holding an int has no type byte to print, so it gets the placeholder, which the
  // parser refuses.
  const std::string text = ValueToText(EncodableValue(CustomValue(42)));
  EXPECT_EQ(text, "<custom>");
  EXPECT_FALSE(ValueFromText(text).has_value());
}

}  // namespace
}  // namespace flutter
