/*
 * Tests of the UTF-8 to native conversion. Accented, CJK and supplementary-plane texts survive a
 * round trip with the error left untouched, and empty text converts to empty without setting an
 * error. On Windows the native form is UTF-16.
 */
#include "firebase_app/platform/text.h"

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
    // Success must never write the error text, so the sentinel value has to survive each
    // conversion.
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
  // A four-byte UTF-8 sequence is a character outside the basic plane, which UTF-16 stores as a
  // surrogate pair, two code units.
  EXPECT_EQ(Utf8ToNative("\xF0\x9F\x98\x80").size(), 2u);
}
#endif

}  // namespace
}  // namespace firebase
