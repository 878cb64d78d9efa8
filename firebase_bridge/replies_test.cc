#include "firebase_bridge/replies.h"

#include <string>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "firebase_bridge/host_api.h"

namespace firebase_core_windows {
namespace {

using flutter::EncodableValue;
using flutter::ValueList;
using vellmaris::ToHex;

std::string Encoded(const EncodableValue& value) {
  return ToHex(*BridgeCodec().Encode(value));
}

TEST(RepliesTest, EnvelopeExamples) {
  EXPECT_EQ(Encoded(ValueList{EncodableValue()}), "0C0100");
  EXPECT_EQ(Encoded(ValueList{EncodableValue(ValueList{})}), "0C010C00");
  EXPECT_EQ(Encoded(ErrorReply("x")), "0C0307017807054572726F7200");
  EXPECT_EQ(Encoded(ErrorReply(FlutterError("c", "m", EncodableValue(1)))),
            "0C0307016307016D0301000000");
}

// A value taken out of a temporary ErrorOr is the caller's own.
TEST(RepliesTest, ATakenValueOutlivesItsErrorOr) {
  const std::string text(64, 'v');
  const std::string& taken = ErrorOr<std::string>(text).TakeValue();
  EXPECT_EQ(taken, text);
}

}  // namespace
}  // namespace firebase_core_windows
