/*
 * Checks the texts that a malformed list raises, which travel to the application side.
 */
#include "firebase_bridge/records.h"

#include <exception>

#include <gtest/gtest.h>

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;

// Options with the four required texts and every optional field absent.
CoreFirebaseOptions RequiredOnly() {
  return CoreFirebaseOptions("k", "1:1:android:a", "1", "p");
}

TEST(RecordsTest, FromListRaisesTheStandardTexts) {
  try {
    CoreFirebaseOptions::FromList(ValueList{EncodableValue("a")});
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "bad variant access");
  }
  ValueList response = CoreInitializeResponse("n", RequiredOnly(), {}).ToList();
  // A custom value holding an integer in place of options makes FromList raise with the any-cast
  // text.
  response[1] = EncodableValue(CustomValue(42));
  try {
    CoreInitializeResponse::FromList(response);
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Bad any_cast");
  }
}

}  // namespace
}  // namespace firebase_core_windows
