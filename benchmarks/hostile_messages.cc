/*
 * Builds byte messages of about a requested size for the hostile-decode benchmark; each writes a
 * leading byte and a count in AppendCount's layout, then its elements, directly or through
 * ListOfByte and ListOfRepeated.
 */
#include "benchmarks/hostile_messages.h"

#include <initializer_list>

namespace vellmaris::benchmarks {
namespace {

void Append(Bytes* bytes, std::initializer_list<uint8_t> more) {
  bytes->insert(bytes->end(), more);
}

void AppendCount(Bytes* bytes, uint32_t count) {
  // 0xFF and then the count's four bytes, least significant first: five bytes.
  Append(
      bytes,
      {0xFF, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
       static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)});
}

void AppendInt32(Bytes* bytes, uint32_t value) {
  Append(
      bytes,
      {0x03, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
       static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

// A list of as many one-byte elements as fit `size` bytes.
Bytes ListOfByte(size_t size, uint8_t element) {
  // The leading byte and count take six bytes, so the whole is exactly size; size must be at least
  // 6.
  const auto count = static_cast<uint32_t>(size - 6);
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  bytes.insert(bytes.end(), count, element);
  return bytes;
}

// A list of `one` as many times as fit `size` bytes.
Bytes ListOfRepeated(size_t size, const Bytes& one) {
  // The whole is 6 + count * one.size() bytes, at most six over size.
  const auto count = static_cast<uint32_t>(size / one.size());
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

}  // namespace

Bytes Int32ListMessage(size_t size) {
  // Each AppendInt32 is five bytes: 65536 gives 13106 elements and exactly 65536 bytes.
  const auto count = static_cast<uint32_t>((size - 6) / 5);
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    AppendInt32(&bytes, i);
  }
  return bytes;
}

Bytes DeepKeysMessage(size_t size) {
  // Each entry is 64 pairs, a five-byte Int32 and a 0x00, 134 bytes: 65536 gives 489 entries, and
  // count - i makes every entry distinct.
  const auto count = static_cast<uint32_t>(size / (64 * 2 + 6));
  Bytes bytes = {0x0D};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    for (int level = 0; level < 64; ++level) {
      Append(&bytes, {0x0C, 0x01});
    }
    AppendInt32(&bytes, count - i);
    Append(&bytes, {0x00});
  }
  return bytes;
}

Bytes ReproducersMessage(size_t size) {
  // One element is 2 + 2 * (80 + 5 + 1) = 174 bytes.
  Bytes one = {0x0D, 0x02};
  for (int key = 0; key < 2; ++key) {
    for (int level = 0; level < 40; ++level) {
      Append(&one, {0x0C, 0x01});
    }
    AppendInt32(&one, 0);
    Append(&one, {0x00});
  }
  return ListOfRepeated(size, one);
}

Bytes LongCommonPrefixKeysMessage(size_t size) {
  const uint32_t count = 64;
  // Each entry takes length + 7 bytes and differs from the others only in its last byte, after
  // length - 1 shared 'k' bytes; 65536 gives length 1014.
  const auto length = static_cast<uint32_t>(size / count - 10);
  Bytes bytes = {0x0D};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    Append(&bytes, {0x07});
    AppendCount(&bytes, length);
    bytes.insert(bytes.end(), length - 1, 'k');
    bytes.push_back(static_cast<uint8_t>(i));
    Append(&bytes, {0x00});
  }
  return bytes;
}

Bytes NestedResponsesMessage(size_t size) {
  const int depth = 160;
  Bytes options = {0x81, 0x0C, 0x0E};
  for (int field = 0; field < 14; ++field) {
    if (field < 4) {
      Append(&options, {0x07, 0x01, 'x'});
    } else {
      Append(&options, {0x00});
    }
  }
  Bytes bytes;
  for (int level = 0; level < depth; ++level) {
    Append(&bytes, {0x82, 0x0C, 0x04, 0x07, 0x01, 'r'});
    bytes.insert(bytes.end(), options.begin(), options.end());
    Append(&bytes, {0x00, 0x0D, 0x01, 0x07, 0x01, 'c'});
  }
  // The 160 blocks take 160 * 37 = 5920 bytes; the 0xAB run fills the rest, leaving the message
  // six bytes over size.
  const auto length = static_cast<uint32_t>(size - bytes.size());
  Append(&bytes, {0x08});
  AppendCount(&bytes, length);
  bytes.insert(bytes.end(), length, 0xAB);
  return bytes;
}

Bytes InvalidReadsMessage(size_t size) { return ListOfByte(size, 0x06); }

Bytes UnknownTypesMessage(size_t size) { return ListOfByte(size, 0x2A); }

Bytes HugeFloat64ListsMessage(size_t size) {
  // In AppendCount's layout this element's count bytes are all 0xFF, yet only two bytes follow.
  const Bytes one = {0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  return ListOfRepeated(size, one);
}

Bytes NullsMessage(size_t size) { return ListOfByte(size, 0x00); }

}  // namespace vellmaris::benchmarks
