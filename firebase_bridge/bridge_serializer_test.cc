/*
 * Checks that the bridge codec puts CoreFirebaseOptions and CoreInitializeResponse on the wire as
 * their type byte followed by the bytes of their list form, and that decoding inverts it. Decoding
 * of options must accept and refuse exactly what CoreFirebaseOptions::FromList does, and malformed
 * records must come back as no value rather than a partial record. Unknown type bytes and
 * unrelated custom values fall through to the standard serializer, which logs to stderr and yields
 * null. Expected bytes are compared as hex text so a failure shows where the encodings differ.
 */
#include "firebase_bridge/bridge_serializer.h"

#include <string>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/testing/stderr_capture.h"
#include "firebase_bridge/host_api.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;
using vellmaris::FromHex;
using vellmaris::ToHex;
using vellmaris::testing::StderrCapture;

// Dereferences Encode's result directly, so every value passed here must encode.
std::string Encoded(const EncodableValue& value) {
  return ToHex(*BridgeCodec().Encode(value));
}

// The hex must be well formed: the FromHex result is dereferenced without a check. A null result
// means the codec refused the message.
std::unique_ptr<EncodableValue> Decoded(const std::string& hex) {
  const std::vector<uint8_t> bytes = *FromHex(hex);
  return BridgeCodec().Decode(bytes.data(), bytes.size());
}

// Fills only the four required texts, in the positions 0 to 3 that the decoding cases below null
// out one by one.
CoreFirebaseOptions RequiredOnly() {
  return CoreFirebaseOptions("k", "1:1:android:a", "1", "p");
}

// The four required strings as the codec writes them, and ten absent
// optional fields.
constexpr char kRequiredHex[] =
    "07016B070D313A313A616E64726F69643A61070131070170";
constexpr char kTenNulls[] = "00000000000000000000";
// "81" is the options type byte 129 from the serializer; the rest is the list header followed by
// the fields.
std::string OptionsHex() {
  return std::string("810C0E") + kRequiredHex + kTenNulls;
}

TEST(BridgeCodecTest, OptionsWithOnlyTheRequiredFields) {
  EXPECT_EQ(Encoded(EncodableValue(CustomValue(RequiredOnly()))), OptionsHex());
}

// The response carries the whole options record, type byte included, inside its own list, not a
// bare list of option fields. An absent and a false data-collection flag give different bytes at
// the same place.
TEST(BridgeCodecTest, ResponseNestsTheOptionsRecord) {
  CoreInitializeResponse response("n", RequiredOnly(), ValueMap{});
  EXPECT_EQ(Encoded(EncodableValue(CustomValue(response))),
            "820C04" + std::string("07016E") + OptionsHex() + "00" + "0D00");
  response.set_automatic_data_collection_enabled(false);
  EXPECT_EQ(Encoded(EncodableValue(CustomValue(response))),
            "820C04" + std::string("07016E") + OptionsHex() + "02" + "0D00");
}

// Records are written field by field; the bytes are those of the type byte
// and the record's list form.
TEST(BridgeCodecTest, RecordsWriteTheBytesOfTheirListForms) {
  // Sets each optional field alone to a 300-character text, long enough to need the standard
  // format's wider size prefix. This checks that writing field by field matches encoding the list
  // built by ToList.
  for (size_t position = 4; position < CoreFirebaseOptions::kListSize;
       ++position) {
    CoreFirebaseOptions options = RequiredOnly();
    options.set_optional_field(position, std::string(300, 'v'));
    EXPECT_EQ(Encoded(EncodableValue(CustomValue(options))),
              "81" + Encoded(EncodableValue(options.ToList())))
        << position;
    // A non-empty constants map and a set flag exercise the response's other fields along with the
    // nested options.
    CoreInitializeResponse response(
        "app", options, ValueMap{{EncodableValue("k"), EncodableValue(1)}});
    response.set_automatic_data_collection_enabled(true);
    EXPECT_EQ(Encoded(EncodableValue(CustomValue(response))),
              "82" + Encoded(EncodableValue(response.ToList())))
        << position;
  }
}

// Each optional field, alone, is crossed with each state of the data-collection flag, and must
// survive a full encode and decode.
TEST(BridgeCodecTest, ResponsesRoundTripWithEachOptionalField) {
  for (size_t position = 4; position < CoreFirebaseOptions::kListSize;
       ++position) {
    CoreFirebaseOptions options = RequiredOnly();
    options.set_optional_field(position, "value-" + std::to_string(position));
    // Absent, true and false must all be told apart after the round trip.
    for (std::optional<bool> collection :
         {std::optional<bool>(), std::optional<bool>(true),
          std::optional<bool>(false)}) {
      CoreInitializeResponse response(
          "app", options,
          ValueMap{{EncodableValue("plugin"), EncodableValue(ValueMap{})}});
      response.set_automatic_data_collection_enabled(collection);
      const auto bytes =
          BridgeCodec().Encode(EncodableValue(CustomValue(response)));
      const auto decoded = BridgeCodec().Decode(bytes->data(), bytes->size());
      ASSERT_NE(decoded, nullptr);
      const auto& back =
          decoded->Get<CustomValue>().ExtractRef<CoreInitializeResponse>();
      EXPECT_EQ(back.name(), "app");
      EXPECT_EQ(back.automatic_data_collection_enabled(), collection);
      EXPECT_EQ(back.plugin_constants().size(), 1u);
      // Only the field that was set may come back present; a shifted position would show here as a
      // wrong field.
      for (size_t other = 4; other < CoreFirebaseOptions::kListSize; ++other) {
        EXPECT_EQ(back.options().optional_field(other).has_value(),
                  other == position)
            << position << " " << other;
      }
      EXPECT_EQ(*back.options().optional_field(position),
                "value-" + std::to_string(position));
    }
  }
}

// The options record is decoded straight from the message; it must accept
// and refuse exactly the lists FromList accepts and refuses: the four
// required fields texts, the rest texts or null.
TEST(BridgeCodecTest, DecodedOptionsFollowFromList) {
  const ValueList good = RequiredOnly().ToList();
  // Copies the valid list and replaces one element, so each case differs from an accepted list in
  // one place only.
  auto with = [&good](size_t position, EncodableValue element) {
    ValueList list = good;
    list[position] = std::move(element);
    return list;
  };
  // An extra trailing Int32 is expected to be accepted and dropped.
  ValueList longer = good;
  longer.emplace_back(EncodableValue(7));
  const struct {
    const char* name;
    ValueList list;
    bool accepted;
  } cases[] = {
      {"complete", good, true},
      {"one longer, anything at the end", longer, true},
      {"one short", ValueList(good.begin(), good.end() - 1), false},
      {"empty", ValueList{}, false},
      {"API key null", with(0, EncodableValue()), false},
      {"app ID null", with(1, EncodableValue()), false},
      {"messaging sender ID null", with(2, EncodableValue()), false},
      {"project ID null", with(3, EncodableValue()), false},
      {"required field an Int32", with(3, EncodableValue(1)), false},
      {"optional field present", with(9, EncodableValue("v")), true},
      {"optional field an Int32", with(9, EncodableValue(1)), false},
      {"optional field a list", with(13, EncodableValue(ValueList{})), false},
  };
  // FromList's verdict is taken as the reference: an exception counts as a refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CoreFirebaseOptions> expected;
    try {
      expected = CoreFirebaseOptions::FromList(c.list);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(expected.has_value(), c.accepted);
    // Prefixing the encoded list with the options type byte makes the decoder read it as an
    // options record.
    const auto decoded = Decoded("81" + Encoded(EncodableValue(c.list)));
    // The decoder must give null exactly where FromList refused; ASSERT stops the case before
    // dereferencing a null result.
    ASSERT_EQ(decoded != nullptr, expected.has_value());
    if (decoded) {
      EXPECT_EQ(Encoded(*decoded),
                Encoded(EncodableValue(CustomValue(*expected))));
      // FromList reads through the same builder: compare with the input too.
      const ValueList fields(c.list.begin(),
                             c.list.begin() + CoreFirebaseOptions::kListSize);
      EXPECT_EQ(Encoded(EncodableValue(decoded->Get<CustomValue>()
                                           .ExtractRef<CoreFirebaseOptions>()
                                           .ToList())),
                Encoded(EncodableValue(fields)));
    }
  }
}

// Each message is a record whose type byte is right but whose content is not; the whole decode
// must give null.
TEST(BridgeCodecTest, MalformedRecordsDecodeToNothing) {
  // A complete, valid response record, used in the last case where the options record belongs.
  const std::string inner_response = "820C04070161" + OptionsHex() + "000D00";
  const struct {
    const char* name;
    std::string hex;
  } cases[] = {
      {"options holding a map", "810D00"},
      {"options list too short", "810C02070161070162"},
      {"options with a number where a text must be",
       "810C0E0301000000" + std::string(kRequiredHex + 6) + kTenNulls},
      {"optional field of the wrong kind",
       std::string("810C0E") + kRequiredHex + "01" + std::string(18, '0')},
      {"response with a map where the options go", "820C040701610D00000D00"},
      {"response list too short", "820C01070161"},
      {"response with a response where the options go",
       "820C04070161" + inner_response + "000D00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded(c.hex), nullptr) << c.name;
  }
}

// Type 131 belongs to neither record, so the standard serializer handles it: it logs the unknown
// type and yields null without failing the decode.
TEST(BridgeCodecTest, UnknownTypeFallsBackToTheStandardTable) {
  // Collects stderr so the log line can be checked exactly.
  StderrCapture capture;
  const auto value = Decoded("83");
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsNull());
  EXPECT_EQ(capture.Take(),
            "Unknown type in StandardCodecSerializer::ReadValueOfType: 131\n");
}

// A custom value holding neither record is written as null, with a log naming it unhandled.
TEST(BridgeCodecTest, OtherCustomValuesTravelAsNull) {
  StderrCapture capture;
  EXPECT_EQ(Encoded(EncodableValue(CustomValue(7))), "00");
  EXPECT_NE(capture.Take().find("Unhandled custom type"), std::string::npos);
}

}  // namespace
}  // namespace firebase_core_windows
