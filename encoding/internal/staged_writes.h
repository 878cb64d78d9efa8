// Small values written into the staged writer's room with one claim: the
// type byte, the length field and a short payload, or the type byte and a
// number, stored through one cursor. Only the codec includes this; the
// bytes are exactly those the codec's stream-by-stream writes produce.
//
// Buys: one bounds check per string or number instead of one per field, and
// short strings copied without a call to memcpy; the performance table rows
// "encode: 10,000 strings" and "encode: 1,000-entry string->int map" show
// it against msgpack-c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/always_inline.h"
#include "base/assertion.h"
#include "encoding/internal/staged_writer.h"

namespace flutter {
namespace internal {

// The type byte and the longest length field.
inline constexpr size_t kMaxHeaderSize = 6;
// Strings and byte lists up to this size are written with one claim, header
// and payload together.
inline constexpr size_t kSmallPayload = 256;
static_assert(kMaxHeaderSize + kSmallPayload <= StagedWriter::kMaxClaim,
              "a small payload must fit one claim");

// Copies `size` bytes with fixed-size moves, which compile to a few
// instructions, where a call to memcpy would cost more than the copy: most
// strings in messages are short.
VELLMARIS_ALWAYS_INLINE void CopyBytes(uint8_t* destination,
                                       const uint8_t* source, size_t size) {
  if (size > 32) {
    std::memcpy(destination, source, size);
  } else if (size >= 16) {
    std::memcpy(destination, source, 16);
    std::memcpy(destination + size - 16, source + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(destination, source, 8);
    std::memcpy(destination + size - 8, source + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(destination, source, 4);
    std::memcpy(destination + size - 4, source + size - 4, 4);
  } else if (size > 0) {
    destination[0] = source[0];
    destination[size / 2] = source[size / 2];
    destination[size - 1] = source[size - 1];
  }
}

// Writes the length field at `out` (one byte below 254; 254 and 2 bytes up
// to 65535; 255 and 4 bytes above) and returns the byte after it.
// REQUIRES: length <= 0xFFFFFFFF.
VELLMARIS_ALWAYS_INLINE uint8_t* PutLength(uint64_t length, uint8_t* out) {
  VELLMARIS_DCHECK(length <= 0xFFFFFFFF);
  if (length < 254) {
    *out = static_cast<uint8_t>(length);
    return out + 1;
  }
  if (length <= 0xFFFF) {
    const auto field = static_cast<uint16_t>(length);
    out[0] = 254;
    std::memcpy(out + 1, &field, sizeof(field));
    return out + 1 + sizeof(field);
  }
  const auto field = static_cast<uint32_t>(length);
  out[0] = 255;
  std::memcpy(out + 1, &field, sizeof(field));
  return out + 1 + sizeof(field);
}

// A type byte and the bytes of a number.
template <typename T>
VELLMARIS_ALWAYS_INLINE void WriteTypeAndNumberAtOnce(uint8_t type, T value,
                                                      StagedWriter* writer) {
  uint8_t* out = writer->Claim(1 + sizeof(T));
  out[0] = type;
  std::memcpy(out + 1, &value, sizeof(T));
  writer->Commit(out + 1 + sizeof(T));
}

// A type byte, the length field and `size` bytes.
// REQUIRES: size <= kSmallPayload.
VELLMARIS_ALWAYS_INLINE void WriteSmallBytesAtOnce(uint8_t type,
                                                   const void* bytes,
                                                   size_t size,
                                                   StagedWriter* writer) {
  VELLMARIS_DCHECK(size <= kSmallPayload);
  uint8_t* out = writer->Claim(kMaxHeaderSize + size);
  out[0] = type;
  out = PutLength(size, out + 1);
  CopyBytes(out, static_cast<const uint8_t*>(bytes), size);
  writer->Commit(out + size);
}

}  // namespace internal
}  // namespace flutter
