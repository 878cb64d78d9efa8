/*
 * Tests the UTF-8 and native conversions: round trips of well-formed text, empty input, and on
 * Windows the UTF-16 form and how ill-formed text is replaced or rejected; each successful call
 * must leave the caller's error text as it was.
 */
#include "base/text.h"

#include <string>

#include <gtest/gtest.h>

namespace firebase {
namespace {

TEST(PlatformTextTest, RoundTripsThroughTheNativeForm) {
  const char* const texts[] = {
      "plain",
      "u with diaeresis: \xC3\xBC",
      "\xE6\x97\xA5\xE6\x9C\xAC",       // two CJK characters
      "\xF0\x9F\x98\x80 needs a pair",  // outside the basic plane
      "tab\tand/slash",
  };
  for (const char* text : texts) {
    std::string error = "untouched";
    const NativePath native = Utf8ToNative(text, &error);
    EXPECT_FALSE(native.empty()) << text;
    EXPECT_EQ(NativeToUtf8(native, &error), text);
    EXPECT_EQ(error, "untouched") << text;
  }
}

TEST(PlatformTextTest, EmptyTextConvertsWithoutTouchingTheError) {
  std::string error = "untouched";
  EXPECT_TRUE(Utf8ToNative("", &error).empty());
  EXPECT_TRUE(NativeToUtf8(NativePath(), &error).empty());
  EXPECT_EQ(error, "untouched");
}

#ifdef _WIN32
TEST(PlatformTextTest, NativeFormIsUtf16) {
  EXPECT_EQ(Utf8ToNative("\xC3\xBC"), std::wstring(L"\u00FC"));
  // A four-byte UTF-8 character lies outside the basic plane and becomes a surrogate pair, two
  // UTF-16 units.
  EXPECT_EQ(Utf8ToNative("\xF0\x9F\x98\x80").size(), 2u);
}

// An unpaired surrogate is replaced unless the caller rejects ill-formed
// text, as the command line does.
TEST(PlatformTextTest, IllFormedTextIsReplacedOrRejected) {
  const std::wstring lone_surrogate = L"a\xD800z";
  std::string error = "untouched";
  // The lone surrogate comes out as the three UTF-8 bytes of U+FFFD, and replacing counts as
  // success.
  EXPECT_EQ(NativeToUtf8(lone_surrogate, &error), "a\xEF\xBF\xBDz");
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(NativeToUtf8(lone_surrogate, &error, IllFormedText::kReject), "");
  EXPECT_EQ(error, "NativeToUtf8 failed with code 1113");

  // The error text is reset because the rejected call above overwrote it.
  error = "untouched";
  EXPECT_EQ(Utf8ToNative("a\xFFz", &error), std::wstring(L"a\xFFFDz"));
  EXPECT_EQ(Utf8ToNative("a\xFFz", &error, IllFormedText::kReject), L"");
  EXPECT_EQ(error, "Utf8ToNative failed with code 1113");
}
#endif

}  // namespace
}  // namespace firebase
