#include "firebase_bridge/replies.h"

#include <string>
#include <type_traits>
#include <utility>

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

// Whether E's value() compiles.
template <typename E, typename = void>
struct HasValue : std::false_type {};
template <typename E>
struct HasValue<E, std::void_t<decltype(std::declval<E>().value())>>
    : std::true_type {};

// The result can be read, and moved out, of an ErrorOr that lives on; not of
// a temporary, whose result would be gone before the reference is used.
static_assert(HasValue<ErrorOr<std::string>&>::value, "a held result");
static_assert(HasValue<const ErrorOr<std::string>&>::value, "a held result");
static_assert(!HasValue<ErrorOr<std::string>>::value, "a temporary's result");

}  // namespace
}  // namespace firebase_core_windows
