/*
 * Tests the buffer reader's failure behavior, alignment counted from the message start, and the
 * writer's zero padding, checking the exact lines written to standard error through StderrCapture.
 * No test opens a report scope, so every failure is reported.
 */
#include "encoding/byte_streams.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/testing/stderr_capture.h"

namespace flutter {
namespace {

using vellmaris::testing::CountOccurrences;
using vellmaris::testing::StderrCapture;

constexpr char kInvalidRead[] = "Invalid read in StandardCodecByteStreamReader";

TEST(ByteBufferStreamReaderTest, EmptyMessageReportsEveryRead) {
  const uint8_t unused = 0xAA;
  // Size 0 makes every read fail, though the pointer is valid; each one reports and returns 0
  // without moving the position.
  ByteBufferStreamReader reader(&unused, 0);
  StderrCapture capture;
  EXPECT_EQ(reader.ReadByte(), 0);
  EXPECT_EQ(reader.ReadByte(), 0);
  EXPECT_EQ(CountOccurrences(capture.Take(), std::string(kInvalidRead) + "\n"),
            2);
  EXPECT_EQ(reader.position(), 0u);
}

TEST(ByteBufferStreamReaderTest, ShortReadCopiesNothingAndKeepsPosition) {
  const uint8_t message[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  ByteBufferStreamReader reader(message, sizeof(message));
  uint8_t skipped[6];
  reader.ReadBytes(skipped, 6);
  ASSERT_EQ(reader.position(), 6u);

  uint8_t destination[4] = {9, 9, 9, 9};
  StderrCapture capture;
  // Only 2 of the 4 bytes remain, so the read fails whole: nothing is copied and the position
  // stays at 6, so the next byte read is 6.
  reader.ReadBytes(destination, 4);
  EXPECT_EQ(capture.Take(), std::string(kInvalidRead) + "\n");
  EXPECT_EQ(reader.position(), 6u);
  EXPECT_EQ(destination[0], 9);
  EXPECT_EQ(reader.ReadByte(), 6);
}

TEST(ByteBufferStreamReaderTest, SkipToAlignmentCountsFromMessageStart) {
  const uint8_t message[16] = {};
  // Offset by one byte in memory: alignment must not depend on the address.
  ByteBufferStreamReader reader(message + 1, 15);
  // Position 1 rounds up to 8; at 8 the second skip finds remainder 0 and stays.
  reader.ReadByte();
  reader.SkipToAlignment(8);
  EXPECT_EQ(reader.position(), 8u);
  reader.SkipToAlignment(8);
  EXPECT_EQ(reader.position(), 8u);
}

TEST(ByteBufferStreamReaderTest, SkipPastTheEndMakesLaterReadsFail) {
  const uint8_t message[3] = {1, 2, 3};
  ByteBufferStreamReader reader(message, 3);
  reader.ReadByte();
  // From position 1 the skip lands at 8, past the 3-byte end.
  reader.SkipToAlignment(8);
  EXPECT_EQ(reader.RemainingBytes(), 0u);
  StderrCapture capture;
  uint8_t nothing = 0;
  // Even a zero-byte read fails once the position lies beyond the end.
  reader.ReadBytes(&nothing, 0);
  EXPECT_EQ(capture.Take(), std::string(kInvalidRead) + "\n");
}

TEST(ByteBufferStreamWriterTest, PadsToAlignmentOfTheMessage) {
  const struct {
    size_t length;
    uint8_t alignment;
    size_t padded_length;
  } cases[] = {{5, 4, 8}, {8, 4, 8}, {0, 8, 0}, {1, 8, 8}, {9, 8, 16}};
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer(c.length, 0xFF);
    ByteBufferStreamWriter writer(&buffer);
    writer.PadToAlignment(c.alignment);
    ASSERT_EQ(buffer.size(), c.padded_length)
        << c.length << " aligned to " << int{c.alignment};
    for (size_t i = c.length; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], 0);
    }
  }
}

TEST(ByteBufferStreamWriterTest, PaddingGoesThroughWriteByte) {
  struct CountingWriter : ByteBufferStreamWriter {
    using ByteBufferStreamWriter::ByteBufferStreamWriter;
    void WriteByte(uint8_t byte) override {
      ++bytes_written;
      ByteBufferStreamWriter::WriteByte(byte);
    }
    int bytes_written = 0;
  };
  std::vector<uint8_t> buffer(5);
  CountingWriter writer(&buffer);
  // 5 bytes aligned to 4 need 3 padding bytes, each counted by the override.
  writer.PadToAlignment(4);
  EXPECT_EQ(writer.bytes_written, 3);
}

}  // namespace
}  // namespace flutter
