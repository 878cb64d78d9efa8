#include "encoding/standard_codec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/testing/hang_guard.h"
#include "base/testing/stderr_capture.h"
#include "encoding/internal/staged_writer.h"
#include "encoding/value_testing.h"

namespace flutter {
namespace {

using vellmaris::FromHex;
using vellmaris::ToHex;
using vellmaris::testing::CountOccurrences;
using vellmaris::testing::StderrCapture;

// The pieces one after another.
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) {
    joined.append(piece);
  }
  return joined;
}

constexpr char kInvalidRead[] = "Invalid read in StandardCodecByteStreamReader";

const StandardMessageCodec& Codec() {
  return StandardMessageCodec::InstanceFor();
}

std::string EncodeToHex(const EncodableValue& value) {
  return ToHex(*Codec().Encode(value));
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  auto bytes = FromHex(hex);
  EXPECT_TRUE(bytes.has_value()) << hex;
  return bytes.value_or(std::vector<uint8_t>{});
}

EncodableValue DecodeHex(const std::string& hex) {
  const std::vector<uint8_t> bytes = Bytes(hex);
  // A non-null pointer even for an empty message.
  static const uint8_t kNoBytes = 0;
  auto value =
      Codec().Decode(bytes.empty() ? &kNoBytes : bytes.data(), bytes.size());
  EXPECT_NE(value, nullptr);
  return value ? *value : EncodableValue();
}

TEST(StandardCodecTest, EncodesEveryKindByteForByte) {
  const std::string a300(300, 'a');
  const struct {
    const char* name;
    EncodableValue value;
    std::string hex;
  } cases[] = {
      {"null", EncodableValue(), "00"},
      {"true", EncodableValue(true), "01"},
      {"false", EncodableValue(false), "02"},
      {"int32 -2", EncodableValue(int32_t{-2}), "03FEFFFFFF"},
      {"int64", EncodableValue(int64_t{0x0102030405060708}),
       "040807060504030201"},
      {"float64 alone", EncodableValue(1.0),
       "0600000000000000000000000000F03F"},
      {"string", EncodableValue("hello"), "070568656C6C6F"},
      {"empty string", EncodableValue(""), "0700"},
      {"byte list, no padding", EncodableValue(std::vector<uint8_t>{1, 2}),
       "08020102"},
      {"int32 list", EncodableValue(std::vector<int32_t>{1, -1}),
       "0902000001000000FFFFFFFF"},
      {"empty int32 list is padded like any other",
       EncodableValue(std::vector<int32_t>{}), "09000000"},
      {"int64 list", EncodableValue(std::vector<int64_t>{1}),
       "0A010000000000000100000000000000"},
      {"float64 list", EncodableValue(std::vector<double>{1.0}),
       "0B01000000000000000000000000F03F"},
      {"float32 list", EncodableValue(std::vector<float>{1.0f}),
       "0E0100000000803F"},
      {"empty float32 list", EncodableValue(std::vector<float>{}), "0E000000"},
      {"empty float64 list", EncodableValue(std::vector<double>{}),
       "0B00000000000000"},
      {"empty typed list padded before the next value",
       EncodableValue(ValueList{EncodableValue(true),
                                EncodableValue(std::vector<float>{}),
                                EncodableValue(false)}),
       "0C03010E0000000002"},
      {"list of a, true, 7",
       EncodableValue(ValueList{EncodableValue("a"), EncodableValue(true),
                                EncodableValue(int32_t{7})}),
       "0C030701610103070000 00"},
      {"list holding 1.0", EncodableValue(ValueList{EncodableValue(1.0)}),
       "0C01060000000000000000000000F03F"},
      {"map written in key order",
       EncodableValue(ValueMap{{EncodableValue("b"), EncodableValue(1)},
                               {EncodableValue("a"), EncodableValue(2)}}),
       "0D0207016103020000000701620301000000"},
      {"string of 300 bytes", EncodableValue(a300),
       "07FE2C01" +
           ToHex(reinterpret_cast<const uint8_t*>(a300.data()), a300.size())},
  };
  for (const auto& c : cases) {
    std::string expected = c.hex;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '),
                   expected.end());
    EXPECT_EQ(EncodeToHex(c.value), expected) << c.name;
  }
}

TEST(StandardCodecTest, LengthFieldBoundaries) {
  const struct {
    uint64_t length;
    std::string hex;
  } cases[] = {{0, "00"},
               {253, "FD"},
               {254, "FEFE00"},
               {65535, "FEFFFF"},
               {65536, "FF00000100"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    ByteBufferStreamWriter writer(&bytes);
    StandardCodecSerializer::WriteLength(c.length, &writer);
    EXPECT_EQ(ToHex(bytes), c.hex) << c.length;

    ByteBufferStreamReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(StandardCodecSerializer::ReadLength(&reader), c.length);
  }
}

TEST(StandardCodecTest, UnhandledCustomValueTravelsAsNull) {
  StderrCapture capture;
  EXPECT_EQ(EncodeToHex(EncodableValue(CustomValue(1.5f))), "00");
  EXPECT_EQ(capture.Take(),
            "Unhandled custom type in StandardCodecSerializer::WriteValue. "
            "Custom types require codec extensions.\n");
}

TEST(StandardCodecTest, DecodesEdgeCases) {
  const struct {
    const char* name;
    std::string hex;
    EncodableValue expected;
    int invalid_reads;
  } cases[] = {
      {"empty non-null message", "", EncodableValue(), 1},
      {"empty int32 list skips past the end", "0900",
       EncodableValue(std::vector<int32_t>{}), 1},
      {"first key wins", "0D020701610301000000070161030200000000",
       EncodableValue(ValueMap{{EncodableValue("a"), EncodableValue(1)}}), 0},
      {"type 5 reads as string", "050141", EncodableValue("A"), 0},
      {"padded empty typed list", "0C03010E0000000002",
       EncodableValue(ValueList{EncodableValue(true),
                                EncodableValue(std::vector<float>{}),
                                EncodableValue(false)}),
       0},
      {"trailing bytes ignored", "0301000000FFFF", EncodableValue(1), 0},
      {"truncated int32", "030100", EncodableValue(0), 1},
      {"truncated list fills with null", "0C0307016101",
       EncodableValue(ValueList{EncodableValue("a"), EncodableValue(true),
                                EncodableValue()}),
       1},
      {"truncated string length field", "07FE01", EncodableValue(std::string()),
       1},
      {"float64 aligned from message start", "06000000000000000000000000F03F",
       EncodableValue(0.0), 1},
  };
  for (const auto& c : cases) {
    StderrCapture capture;
    const EncodableValue value = DecodeHex(c.hex);
    const std::string errors = capture.Take();
    EXPECT_TRUE(SameValue(value, c.expected)) << c.name;
    EXPECT_EQ(CountOccurrences(errors, kInvalidRead), c.invalid_reads)
        << c.name << ": " << errors;
  }
}

TEST(StandardCodecTest, NullMessageDecodesToNullWithoutReading) {
  StderrCapture capture;
  auto value = Codec().Decode(nullptr, 5);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsNull());
  EXPECT_EQ(capture.Take(), "");
}

TEST(StandardCodecTest, UnknownTypeDecodesToNullWithReport) {
  StderrCapture capture;
  EXPECT_TRUE(DecodeHex("C8").IsNull());
  EXPECT_EQ(capture.Take(),
            "Unknown type in StandardCodecSerializer::ReadValueOfType: 200\n");
}

TEST(StandardCodecTest, OverlongDeclarationsAllocateNothingAndReadAsEmpty) {
  const struct {
    const char* name;
    std::string hex;
    EncodableValue expected;
  } cases[] = {
      {"string", "07FFFFFFFF7F61", EncodableValue(std::string())},
      {"byte list", "08FFFFFFFFFF00", EncodableValue(std::vector<uint8_t>{})},
      {"int32 list", "09FF000000100000",
       EncodableValue(std::vector<int32_t>{})},
      {"float64 list", "0BFE0200000000000000000000",
       EncodableValue(std::vector<double>{})},
      {"list", "0CFFFFFFFFFF0000", EncodableValue(ValueList{})},
      // Two values per entry: four bytes cannot hold three entries.
      {"map", "0D0300000000", EncodableValue(ValueMap{})},
  };
  for (const auto& c : cases) {
    StderrCapture capture;
    const EncodableValue value = DecodeHex(c.hex);
    EXPECT_TRUE(SameValue(value, c.expected)) << c.name;
    EXPECT_EQ(CountOccurrences(capture.Take(), kInvalidRead), 1) << c.name;
  }
}

TEST(StandardCodecTest, NestedCountsCannotMultiplyTheAllocation) {
  // Each level declares nearly the whole message as its element count; only
  // the outermost claim fits, the next level reads as an empty list.
  std::string hex;
  for (int level = 0; level < 300; ++level) {
    hex += "0CFE60EA";  // 60000 elements
  }
  hex += std::string(size_t{2} * 62000, '0');
  StderrCapture capture;
  const EncodableValue value = DecodeHex(hex);
  capture.Take();
  const auto& outer = value.Get<ValueList>();
  ASSERT_EQ(outer.size(), 60000u);
  EXPECT_TRUE(outer[0].Get<ValueList>().empty());
}

TEST(StandardCodecTest, DeepNestingStopsAtTheLimitWithOneReport) {
  std::string hex;
  for (int level = 0; level < 100000; ++level) {
    hex += "0C01";
  }
  hex += "00";
  StderrCapture capture;
  const EncodableValue value = DecodeHex(hex);
  const std::string errors = capture.Take();
  EXPECT_EQ(CountOccurrences(errors, "nested deeper than 512 levels"), 1)
      << errors.substr(0, 300);

  int depth = 0;
  for (const EncodableValue* at = &value; at->Kind() == ValueKind::List;
       at = &at->Get<ValueList>()[0]) {
    ++depth;
    ASSERT_EQ(at->Get<ValueList>().size(), 1u);
  }
  EXPECT_EQ(depth, StandardCodecSerializer::kMaxNestingDepth);
}

std::string Repeated(const std::string& hex, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) {
    repeated += hex;
  }
  return repeated;
}

// `depth` lists of one element around `leaf`, or maps of one entry whose key
// is the level below.
std::string NestedListHex(int depth, const std::string& leaf) {
  return Repeated("0C01", depth) + leaf;
}
std::string NestedMapKeyHex(int depth, const std::string& leaf) {
  return Repeated("0D01", depth) + leaf + Repeated("00", depth);
}

TEST(StandardCodecTest, MapKeysNestedDeepDecodeAtOnce) {
  // Two equal keys nested 40 deep: comparing them both ways round at every
  // level took hours.
  const std::string reproducer = "0D02" + NestedListHex(40, "0300000000") +
                                 "00" + NestedListHex(40, "0300000000") + "00";
  ASSERT_EQ(Bytes(reproducer).size(), 174u);

  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "decoding maps with deep keys", [&] {
        EXPECT_EQ(DecodeHex(reproducer).Get<ValueMap>().size(), 1u);
        for (auto nested : {NestedListHex, NestedMapKeyHex}) {
          for (int depth = 8; depth <= 64; ++depth) {
            SCOPED_TRACE(depth);
            const std::string zero = nested(depth, "0300000000");
            const std::string one = nested(depth, "0301000000");
            // The first of two equivalent keys wins.
            const auto same = DecodeHex(
                Joined({"0D02", zero, "0301000000", zero, "0302000000"}));
            ASSERT_EQ(same.Get<ValueMap>().size(), 1u);
            EXPECT_EQ(same.Get<ValueMap>().begin()->second.Get<int32_t>(), 1);
            // Keys that differ only at the bottom stay apart, in order.
            const auto apart = DecodeHex(
                Joined({"0D02", one, "0301000000", zero, "0300000000"}));
            ASSERT_EQ(apart.Get<ValueMap>().size(), 2u);
            EXPECT_EQ(apart.Get<ValueMap>().begin()->second.Get<int32_t>(), 0);
          }
        }
      });
}

TEST(StandardCodecTest, InvalidReadReportsAreCappedPerMessage) {
  // A list that declares an element per byte, of a kind that uses the bytes
  // up early: thousands of reads fail.
  const std::string message = "0CFEE803" + Repeated("06", 1000);
  std::string wanted;
  for (int report = 0; report < kMaxInvalidReadReports; ++report) {
    wanted += std::string(kInvalidRead) + "\n";
  }
  wanted += "Further invalid reads in this message not reported\n";
  for (int round = 0; round < 2; ++round) {
    StderrCapture capture;
    const EncodableValue value = DecodeHex(message);
    EXPECT_EQ(value.Get<ValueList>().size(), 1000u);
    // The count starts again with every message.
    EXPECT_EQ(capture.Take(), wanted) << "round " << round;
  }
}

// A message of unknown type bytes reports the first 16, then says the rest
// are not reported, and nothing more.
TEST(StandardCodecTest, UnknownTypeReportsAreCappedPerMessage) {
  const std::string message = "0CFEE803" + Repeated("2A", 1000);
  std::string wanted;
  for (int report = 0; report < kMaxInvalidReadReports; ++report) {
    wanted += "Unknown type in StandardCodecSerializer::ReadValueOfType: 42\n";
  }
  wanted += "Further unknown types in this message not reported\n";
  for (int round = 0; round < 2; ++round) {
    StderrCapture capture;
    const EncodableValue value = DecodeHex(message);
    EXPECT_EQ(value.Get<ValueList>().size(), 1000u);
    EXPECT_EQ(capture.Take(), wanted) << "round " << round;
  }
}

// Failed reads and unknown type bytes are capped each on its own: a message
// with hundreds of both reports 16 of each, then says so once for each.
TEST(StandardCodecTest, EachKindOfReportHasItsOwnCap) {
  // 500 unknown type bytes, then 500 Float64 values, which use the rest of
  // the bytes up long before their count is reached.
  const std::string message =
      "0CFEE803" + Repeated("2A", 500) + Repeated("06", 500);
  std::string wanted;
  for (int report = 0; report < kMaxInvalidReadReports; ++report) {
    wanted += "Unknown type in StandardCodecSerializer::ReadValueOfType: 42\n";
  }
  wanted += "Further unknown types in this message not reported\n";
  for (int report = 0; report < kMaxInvalidReadReports; ++report) {
    wanted += std::string(kInvalidRead) + "\n";
  }
  wanted += "Further invalid reads in this message not reported\n";
  StderrCapture capture;
  EXPECT_EQ(DecodeHex(message).Get<ValueList>().size(), 1000u);
  EXPECT_EQ(capture.Take(), wanted);
}

// An extension that nests through ReadValue without any list in between, and
// one type that raises.
class NestingSerializer : public StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* reader) const override {
    if (type == 200) {
      return EncodableValue(ValueList{ReadValue(reader)});
    }
    if (type == 201) {
      throw std::runtime_error("record does not fit");
    }
    return StandardCodecSerializer::ReadValueOfType(type, reader);
  }
};

TEST(StandardCodecTest, DeepNestingThroughReadValueIsBounded) {
  static const NestingSerializer serializer;
  const std::vector<uint8_t> bytes(200000, 200);
  StderrCapture capture;
  auto value = StandardMessageCodec::InstanceFor(&serializer)
                   .Decode(bytes.data(), bytes.size());
  const std::string errors = capture.Take();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(CountOccurrences(errors, "nested deeper than"), 1);
}

TEST(StandardCodecTest, DecodeYieldsNothingWhenTheSerializerRaises) {
  static const NestingSerializer serializer;
  const uint8_t bytes[] = {0x0C, 0x02, 0x00, 201};
  const auto& codec = StandardMessageCodec::InstanceFor(&serializer);
  EXPECT_EQ(codec.Decode(bytes, sizeof(bytes)), nullptr);
  // The nesting state unwound with the exception: a normal decode still works.
  const uint8_t list[] = {0x0C, 0x01, 0x0C, 0x00};
  auto value = codec.Decode(list, sizeof(list));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Get<ValueList>().size(), 1u);
}

TEST(StandardCodecTest, InstanceForReturnsOneCodecPerSerializer) {
  static const NestingSerializer serializer;
  EXPECT_EQ(&StandardMessageCodec::InstanceFor(),
            &StandardMessageCodec::InstanceFor(
                &StandardCodecSerializer::SharedInstance()));
  EXPECT_EQ(&StandardMessageCodec::InstanceFor(&serializer),
            &StandardMessageCodec::InstanceFor(&serializer));
  EXPECT_NE(&StandardMessageCodec::InstanceFor(&serializer),
            &StandardMessageCodec::InstanceFor());
}

TEST(StandardCodecTest, LengthsBeyondTheFieldAreRefused) {
  // A 4 GiB string takes half a minute to build here, so the limit itself is
  // checked; WriteValue writes any value failing it as a lone null byte.
  EXPECT_TRUE(StandardCodecSerializer::FitsLengthField(0));
  EXPECT_TRUE(StandardCodecSerializer::FitsLengthField(0xFFFFFFFFu));
  EXPECT_FALSE(StandardCodecSerializer::FitsLengthField(0x100000000u));
  EXPECT_FALSE(
      StandardCodecSerializer::FitsLengthField(~static_cast<uint64_t>(0)));
}

TEST(StandardCodecTest, RandomValuesRoundTripExactly) {
  RandomValues values(20261216);
  for (int i = 0; i < 2000; ++i) {
    const EncodableValue original = values.Next();
    const auto bytes = Codec().Encode(original);
    StderrCapture capture;
    const auto decoded = Codec().Decode(bytes->data(), bytes->size());
    ASSERT_EQ(capture.Take(), "") << "value " << i << ": " << ToHex(*bytes);
    ASSERT_NE(decoded, nullptr);
    ASSERT_TRUE(SameValue(*decoded, original)) << "value " << i;
    ASSERT_EQ(*Codec().Encode(*decoded), *bytes) << "value " << i;
  }
}

// Forwards to an in-memory reader through the virtual interface only, so
// the codec takes its path for readers it does not know.
class ForwardingReader final : public ByteStreamReader {
 public:
  ForwardingReader(const uint8_t* bytes, size_t size) : inner_(bytes, size) {}
  uint8_t ReadByte() override { return inner_.ReadByte(); }
  void ReadBytes(uint8_t* destination, uint64_t count) override {
    inner_.ReadBytes(destination, count);
  }
  void SkipToAlignment(uint8_t alignment) override {
    inner_.SkipToAlignment(alignment);
  }
  uint64_t RemainingBytes() const override { return inner_.RemainingBytes(); }

 private:
  ByteBufferStreamReader inner_;
};

// Forwards to a vector writer through the virtual interface only, so the
// codec takes its path for writers it does not know.
class ForwardingWriter final : public ByteStreamWriter {
 public:
  explicit ForwardingWriter(std::vector<uint8_t>* buffer) : inner_(buffer) {}
  void WriteByte(uint8_t byte) override { inner_.WriteByte(byte); }
  void WriteBytes(const uint8_t* source, uint64_t count) override {
    inner_.WriteBytes(source, count);
  }
  void PadToAlignment(uint8_t alignment) override {
    inner_.PadToAlignment(alignment);
  }

 private:
  ByteBufferStreamWriter inner_;
};

// A vector writer of the caller's own kind, which keeps a copy of every byte
// that goes through its functions.
class WatchingWriter final : public ByteBufferStreamWriter {
 public:
  using ByteBufferStreamWriter::ByteBufferStreamWriter;
  void WriteByte(uint8_t byte) override {
    seen.push_back(byte);
    ByteBufferStreamWriter::WriteByte(byte);
  }
  void WriteBytes(const uint8_t* source, uint64_t count) override {
    seen.insert(seen.end(), source, source + count);
    ByteBufferStreamWriter::WriteBytes(source, count);
  }
  std::vector<uint8_t> seen;
};

// The codec's own streams (its staged writer, the in-memory reader) are used
// without virtual calls; any other stream goes through its interface, a
// subclass of the vector writer included. All must give the same bytes, the
// same values and the same reports, for whole messages, for truncated ones
// and wherever the message lies in memory.
TEST(StandardCodecTest, DirectAndVirtualStreamsAgree) {
  const StandardCodecSerializer& serializer =
      StandardCodecSerializer::SharedInstance();
  RandomValues values(161216);
  for (int i = 0; i < 300; ++i) {
    const EncodableValue original = values.Next();
    const std::vector<uint8_t> bytes = *Codec().Encode(original);
    std::vector<uint8_t> through_interface;
    ForwardingWriter writer(&through_interface);
    serializer.WriteValue(original, &writer);
    ASSERT_EQ(ToHex(bytes), ToHex(through_interface)) << "value " << i;
    std::vector<uint8_t> watched_buffer;
    WatchingWriter watching(&watched_buffer);
    serializer.WriteValue(original, &watching);
    ASSERT_EQ(ToHex(bytes), ToHex(watching.seen)) << "value " << i;

    // At an odd address, so that typed lists cannot be copied as blocks.
    std::vector<uint8_t> shifted(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
    for (size_t size : {bytes.size(), bytes.size() / 2, bytes.size() - 1}) {
      SCOPED_TRACE("value " + std::to_string(i) + ", first " +
                   std::to_string(size) + " bytes");
      StderrCapture direct_capture;
      const auto direct = Codec().Decode(shifted.data() + 1, size);
      const std::string direct_reports = direct_capture.Take();
      ASSERT_NE(direct, nullptr);
      StderrCapture virtual_capture;
      ForwardingReader reader(bytes.data(), size);
      const EncodableValue through_reader = serializer.ReadValue(&reader);
      EXPECT_EQ(virtual_capture.Take(), direct_reports);
      EXPECT_TRUE(SameValue(*direct, through_reader));
      if (size == bytes.size()) {
        EXPECT_EQ(direct_reports, "");
        EXPECT_TRUE(SameValue(*direct, original));
      }
    }
  }
}

// The output is reserved from a guess made on the first elements of long
// lists; nested lists whose first elements are large must not multiply
// their guesses (this one once asked for about 95 GB).
TEST(StandardCodecTest, SizeGuessStaysNearTheValue) {
  auto level = [](const EncodableValue& first) {
    ValueList list(1024);
    std::fill(list.begin(), list.begin() + 16, first);
    return EncodableValue(std::move(list));
  };
  const EncodableValue value =
      level(level(level(EncodableValue(std::string(1000, 'x')))));
  const auto bytes = Codec().Encode(value);
  std::vector<uint8_t> expected;
  ByteBufferStreamWriter writer(&expected);
  StandardCodecSerializer::SharedInstance().WriteValue(value, &writer);
  EXPECT_EQ(*bytes, expected);
  EXPECT_LT(bytes->capacity(), 8 * bytes->size());
}

// Output is stored in one allocation: of its exact size when it fits the
// writer's gathering buffer, whatever the size guess would have said (room
// for padding these Float64 values do not need), and of its exact size too
// for a list of strings and numbers however long, which is sized whole:
// here the first strings are short and the long ones come later, one past
// each length field's boundary. A vector that had to grow would hold more
// than its bytes.
TEST(StandardCodecTest, OutputIsAllocatedOnceForItsSize) {
  for (size_t count : {0, 1, 10, 220, 300, 5000}) {
    const auto bytes = Codec().Encode(ValueList(count, EncodableValue(1.5)));
    if (bytes->size() <= internal::StagedWriter::kMaxClaim) {
      EXPECT_EQ(bytes->capacity(), bytes->size()) << count;
    } else {
      EXPECT_LT(bytes->capacity(), 2 * bytes->size()) << count;
    }
  }
  ValueList texts;
  for (size_t i = 0; i < 20000; ++i) {
    texts.emplace_back(std::string(i < 16 ? i : i * 37 % 300, 'x'));
  }
  texts.emplace_back(std::string(70000, 'y'));
  for (const EncodableValue& number :
       {EncodableValue(7), EncodableValue(int64_t{7}), EncodableValue(),
        EncodableValue(true)}) {
    texts.push_back(number);
  }
  const auto bytes = Codec().Encode(EncodableValue(std::move(texts)));
  EXPECT_EQ(bytes->capacity(), bytes->size());
}

// Records written as text lists must match the List value they stand for,
// with texts short and long, and wherever the gathering buffer stands when
// they start.
TEST(StandardCodecTest, TextListsMatchTheirListValue) {
  const std::string short_text = "project-id";
  const std::string longer(300, 'k');
  const std::string longest(70000, 'z');
  const std::vector<std::vector<const std::string*>> cases = {
      {},
      {nullptr},
      {&short_text, nullptr, &longer, nullptr, &short_text},
      {&longer, &longer, &longer, &longer, &longer, &longer, &longer},
      {&short_text, &longest, nullptr},
      std::vector<const std::string*>(300, nullptr),
      std::vector<const std::string*>(300, &short_text),
  };
  for (const auto& texts : cases) {
    ValueList list;
    for (const std::string* text : texts) {
      list.push_back(text ? EncodableValue(*text) : EncodableValue());
    }
    const std::vector<uint8_t> expected =
        *Codec().Encode(EncodableValue(std::move(list)));
    for (size_t prefix : {0, 1, 2000}) {
      std::vector<uint8_t> bytes;
      {
        internal::StagedWriter writer(&bytes);
        const std::vector<uint8_t> filler(prefix, 0xEE);
        writer.WriteBytes(filler.data(), filler.size());
        StandardCodecSerializer::WriteTextList(texts.data(), texts.size(),
                                               &writer);
      }
      ASSERT_EQ(bytes.size(), prefix + expected.size()) << texts.size();
      EXPECT_TRUE(
          std::equal(expected.begin(), expected.end(), bytes.begin() + prefix))
          << texts.size() << " after " << prefix;
    }
    std::vector<uint8_t> unbuffered;
    ByteBufferStreamWriter writer(&unbuffered);
    StandardCodecSerializer::WriteTextList(texts.data(), texts.size(), &writer);
    EXPECT_EQ(unbuffered, expected) << texts.size();
  }
}

// Short strings are copied with fixed-size moves that overlap; every length
// around their boundaries, with distinct bytes, in a list long enough to
// cross the writer's gathering buffer several times.
TEST(StandardCodecTest, StringsOfEveryLengthEncodeExactly) {
  ValueList list;
  std::vector<uint8_t> expected = {12, 0xFE};
  for (size_t length = 0; length <= 300; ++length) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) {
      text[i] = static_cast<char>('!' + (i * 7 + length) % 90);
    }
    std::vector<uint8_t> alone = {7};
    if (length < 254) {
      alone.push_back(static_cast<uint8_t>(length));
    } else {
      alone.insert(alone.end(), {254, static_cast<uint8_t>(length & 0xFF),
                                 static_cast<uint8_t>(length >> 8)});
    }
    alone.insert(alone.end(), text.begin(), text.end());
    EXPECT_EQ(ToHex(*Codec().Encode(EncodableValue(text))), ToHex(alone))
        << length;
    expected.insert(expected.end(), alone.begin(), alone.end());
    list.emplace_back(std::move(text));
  }
  expected.insert(expected.begin() + 2,
                  {static_cast<uint8_t>(list.size()),
                   static_cast<uint8_t>(list.size() >> 8)});
  EXPECT_EQ(ToHex(*Codec().Encode(EncodableValue(std::move(list)))),
            ToHex(expected));
}

// Small writes are gathered before they reach the vector: order and content
// must survive every way a write can meet the end of the gathering buffer.
TEST(StagedWriterTest, KeepsOrderAcrossItsGatheringBuffer) {
  std::vector<uint8_t> expected;
  std::vector<uint8_t> buffer = {0xEE};  // appended to, never replaced
  expected.push_back(0xEE);
  {
    internal::StagedWriter writer(&buffer);
    uint8_t next = 0;
    for (size_t count : {0, 1, 2047, 1, 3, 2048, 5000, 7, 2046, 4}) {
      std::vector<uint8_t> chunk(count);
      for (uint8_t& byte : chunk) {
        byte = next++;
      }
      writer.WriteBytes(chunk.data(), chunk.size());
      expected.insert(expected.end(), chunk.begin(), chunk.end());
      writer.WriteByte(0xAB);
      expected.push_back(0xAB);
      writer.PadToAlignment(8);
      expected.resize((expected.size() + 7) / 8 * 8, 0);
      ASSERT_EQ(writer.size(), expected.size()) << count;
    }
  }
  EXPECT_EQ(buffer, expected);
}

}  // namespace
}  // namespace flutter
