/*
 * Checks RenderMessage and EncodeMessage from the outside. Exact encodings must render as their
 * value notation, and inexact ones as "hex <digits> (<reason>)" with nothing written to standard
 * error. A fixed-seed stream of random values must render through its encoding exactly as
 * ValueToText prints it, and must decode back to the same value through the standard codec using
 * ExtensionSerializer. A display option must shorten long hex.
 */
#include "encoding/text/message_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/testing/stderr_capture.h"
#include "encoding/value_testing.h"

namespace flutter {
namespace {

using vellmaris::testing::StderrCapture;

// Builds `count` copies of `piece`; a count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

// The address of a static byte stands in when the vector is empty, because `data()` of an empty
// vector may be null; the null case is tested on its own at the end of the inexact-message test.
std::string Render(const std::string& hex) {
  const auto bytes = vellmaris::FromHex(hex);
  EXPECT_TRUE(bytes.has_value()) << hex;
  static const uint8_t kNoBytes = 0;
  return RenderMessage(bytes->empty() ? &kNoBytes : bytes->data(),
                       bytes->size());
}

TEST(MessageTextTest, ShowsExactMessagesAsValues) {
  const struct {
    std::string hex;
    std::string text;
  } cases[] = {
      {"0C03070161010307000000", "[\"a\", true, 7]"},
      {"0C01060000000000000000000000F03F", "[1.0]"},
      {"0C0100", "[null]"},
      {"0C010C00", "[[]]"},
      // An empty typed list at an odd offset, padded as the writer pads.
      {"0C02010900000000", "[true, i32[]]"},
      {"0C0201090100000002000000", "[true, i32[2]]"},
      {"0D0207016103010000000701620302000000", "{\"a\": 1, \"b\": 2}"},
      // The bridge's records travel under type bytes 129 and 130.
      {"0C01820C0407016E810C0207016B00000D00",
       "[#130 [\"n\", #129 [\"k\", null], null, {}]]"},
      {"FF00", "#255 null"},
      // Extension values may be mapped values, in any entry.
      {"0D020301000000810003020000000303000000", "{1: #129 null, 2: 3}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.hex), c.text) << c.hex;
  }
}

TEST(MessageTextTest, ShowsEveryInexactMessageAsHexWithTheReason) {
  // Each "0C01" is a two-byte header of a one-element list, so the 513th header starts at byte 2 ×
  // 512 = 1024, which is where the reason places the excess level.
  const std::string nested = Repeat("0C01", 513) + "00";
  const struct {
    std::string hex;
    std::string reason;
  } cases[] = {
      {"", "empty message"},
      {"0C0103", "truncated: an Int32 at byte 3 needs 4 bytes, 0 left"},
      {"0C02", "truncated: a list at byte 2 needs 2 bytes, 0 left"},
      {"07056162", "truncated: a string at byte 2 needs 5 bytes, 2 left"},
      {"07FE", "truncated: a length at byte 2 needs 2 bytes, 0 left"},
      {"0C", "truncated: a length at byte 1 needs 1 byte, 0 left"},
      {"0900", "truncated: padding at byte 2 needs 2 bytes, 0 left"},
      {"0902000000010000", "truncated: an Int32List at byte 4 needs 8 bytes"},
      {"0D0100", "truncated: a map at byte 2 needs 2 bytes, 1 left"},
      // Each count fits the bytes after it, but not what the outer lists
      // already claimed.
      {"0C040C040C040000000000", "a list at byte 6 declares more values"},
      {"050141", "type byte 5 at byte 0 (read as a string, never written)"},
      {"0C0120", "unknown type byte 32 at byte 2"},
      {"07FE0500"
       "6162636465",
       "length at byte 1 not in its shortest form"},
      {"07FF41000000"
       "41",
       "length at byte 1 not in its shortest form"},
      // The largest value of each shorter form, in the next longer one.
      {"07FEFD00", "length at byte 1 not in its shortest form"},
      {"07FFFFFF0000", "length at byte 1 not in its shortest form"},
      {"060100000000000000000000000000F03F", "non-zero padding at byte 1"},
      {"090100FF01000000", "non-zero padding at byte 3"},
      {nested, "nested deeper than 512 levels at byte 1024"},
      {"0D020301000000000301000000"
       "00",
       "repeated map key at byte 8"},
      {"0D020302000000000301000000"
       "00",
       "map key at byte 8 out of order"},
      {"0D01810000", "map key at byte 2 holds an extension value"},
      {"0D010D01030100000081000302000000",
       "map key at byte 2 holds an extension value"},
      {"000000", "2 bytes after the value at byte 1"},
      {"0C0000", "1 byte after the value at byte 2"},
  };
  // Only a prefix, a reason substring and the closing parenthesis are checked, so the reasons may
  // carry more detail than the table lists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex.substr(0, 40));
    StderrCapture capture;
    const std::string text = Render(c.hex);
    EXPECT_EQ(capture.Take(), "");
    const std::string digits = c.hex.empty() ? "-" : c.hex;
    // `rfind(prefix, 0) == 0` is a prefix test, and it requires the digits to appear exactly as
    // the table writes them, in upper case.
    EXPECT_EQ(text.rfind("hex " + digits + " (", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(text.back(), ')');
  }
  EXPECT_EQ(RenderMessage(nullptr, 0), "hex - (empty message)");
}

// The seed is fixed so that each run sees the same 2000 values, extension values included.
TEST(MessageTextTest, RandomValuesRenderAsTheirNotation) {
  RandomValues values(20261216, /*extensions=*/true);
  const auto& codec =
      StandardMessageCodec::InstanceFor(&ExtensionSerializer::Instance());
  for (int i = 0; i < 2000; ++i) {
    const EncodableValue original = values.Next();
    const std::vector<uint8_t> bytes = EncodeMessage(original);
    // Equal text means each encoding decoded exactly, because RenderMessage falls back to hex for
    // anything inexact.
    ASSERT_EQ(RenderMessage(bytes.data(), bytes.size()), ValueToText(original))
        << "value " << i;
    // The generic extension reader gives the same value back.
    StderrCapture capture;
    const auto decoded = codec.Decode(bytes.data(), bytes.size());
    ASSERT_EQ(capture.Take(), "") << "value " << i;
    ASSERT_NE(decoded, nullptr);
    ASSERT_TRUE(SameValue(*decoded, original)) << "value " << i;
  }
}

// A limit of 2 leaves the digits of the first two bytes followed by an ellipsis, while the reason
// still reports on the whole message.
TEST(MessageTextTest, ElidesLongHexForDisplay) {
  const std::vector<uint8_t> bytes = {0x0C, 0x05, 0x00};
  EXPECT_EQ(RenderMessage(bytes.data(), bytes.size(), TextOptions{2}),
            "hex 0C05\xE2\x80\xA6 (truncated: a list at byte 2 needs 5 "
            "bytes, 1 left)");
}

}  // namespace
}  // namespace flutter
