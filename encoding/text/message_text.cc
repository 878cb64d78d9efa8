/*
 * Renders one encoded message as text, or as hex with a reason when it cannot be shown faithfully.
 * RenderMessage reads the bytes with ExactReader, a strict reader that accepts bytes only where
 * the writer would put them and fails with a short reason. It then checks that nothing follows the
 * value, re-encodes the value through ExtensionSerializer and compares the result byte for byte.
 * Only a value that passes all three checks reaches ValueToText. ExtensionSerializer writes and
 * reads type bytes from 128 up as an ExtensionValue wrapping one nested value.
 */
#include "encoding/text/message_text.h"

#include <cstring>
#include <utility>

#include "base/hex.h"
#include "encoding/text/internal/utf8.h"

namespace flutter {
namespace {

// Type bytes at or above this are extensions: one type byte followed by one nested value, both in
// the strict reader and in ExtensionSerializer.
constexpr uint8_t kFirstExtensionType = 128;

// For example, 1 gives "1 byte" and 3 gives "3 bytes".
std::string ByteCount(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Reads one value strictly: every byte must be where the writer would put
// it, so that a value read here encodes to the same bytes. Fails with a short
// reason instead of reporting, and never reads past the end.
class ExactReader {
 public:
  // values_left_ starts at the byte count, because every value takes at least one byte.
  ExactReader(const uint8_t* bytes, size_t size)
      : bytes_(bytes), size_(size), values_left_(size) {}

  // Writes to out only on success; on failure reason() says why. depth counts the lists, maps and
  // extensions that enclose this value.
  bool Value(int depth, EncodableValue* out) {
    const size_t type_at = at_;
    uint8_t type = 0;
    if (!Need(1, "a type byte")) {
      return false;
    }
    type = bytes_[at_++];
    switch (type) {
      case 0:
        *out = EncodableValue();
        return true;
      case 1:
      case 2:
        *out = EncodableValue(type == 1);
        return true;
      case 3:
        return Number<int32_t>(out, "an Int32");
      case 4:
        return Number<int64_t>(out, "an Int64");
      case 6:
        // Alignment is counted from the message start, and padding must be zero. A type byte at
        // offset 0 leaves at_ at 1, so seven zero bytes must follow before the eight value bytes.
        return Pad(8) && Number<double>(out, "a Float64");
      case 7:
      case 8: {
        uint32_t length = 0;
        // Need runs before the pointer is formed, so a declared length can never point past the
        // end.
        if (!Length(&length) ||
            !Need(length, type == 7 ? "a string" : "a byte list")) {
          return false;
        }
        const char* start = reinterpret_cast<const char*>(bytes_ + at_);
        at_ += length;
        if (type == 7) {
          *out = EncodableValue(std::string(start, length));
        } else {
          *out = EncodableValue(std::vector<uint8_t>(start, start + length));
        }
        return true;
      }
      case 9:
        return TypedList<int32_t>(out, "an Int32List");
      case 10:
        return TypedList<int64_t>(out, "an Int64List");
      case 11:
        return TypedList<double>(out, "a Float64List");
      case 14:
        return TypedList<float>(out, "a Float32List");
      case 12:
        // Enter checks the depth before recursing; the contents are read one level deeper.
        return Enter(type_at, depth) && List(depth + 1, out);
      case 13:
        return Enter(type_at, depth) && Map(depth + 1, out);
      case 5:
        // Rejected because a value read from it would re-encode under a different type byte and
        // fail the final comparison.
        return Fail("type byte 5 at byte " + std::to_string(type_at) +
                    " (read as a string, never written)");
      default:
        break;
    }
    if (type < kFirstExtensionType) {
      return Fail("unknown type byte " + std::to_string(type) + " at byte " +
                  std::to_string(type_at));
    }
    ExtensionValue extension;
    extension.type = type;
    // An extension nests like a list, so it goes through the same depth check.
    if (!Enter(type_at, depth) || !Value(depth + 1, &extension.value)) {
      return false;
    }
    *out = EncodableValue(CustomValue(std::move(extension)));
    // Map compares this counter before and after reading a key, so it sees extensions inside keys
    // without walking them again.
    ++extensions_read_;
    return true;
  }

  size_t position() const { return at_; }
  const std::string& reason() const { return reason_; }

 private:
  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  bool Need(uint64_t count, const char* what) {
    // Comparing against size_ - at_ cannot overflow the way at_ + count could, since at_ never
    // passes size_.
    if (count > size_ - at_) {
      return Fail("truncated: " + std::string(what) + " at byte " +
                  std::to_string(at_) + " needs " + ByteCount(count) + ", " +
                  std::to_string(size_ - at_) + " left");
    }
    return true;
  }

  bool Enter(size_t type_at, int depth) {
    if (depth + 1 > StandardCodecSerializer::kMaxNestingDepth) {
      return Fail("nested deeper than " +
                  std::to_string(StandardCodecSerializer::kMaxNestingDepth) +
                  " levels at byte " + std::to_string(type_at));
    }
    return true;
  }

  // Little-endian, assembled byte by byte.
  uint64_t Bytes(size_t count) {
    // Does no bounds checking; every caller must have passed Need for count bytes first.
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      value |= uint64_t{bytes_[at_ + i]} << (8 * i);
    }
    at_ += count;
    return value;
  }

  template <typename T>
  T Element() {
    const uint64_t raw = Bytes(sizeof(T));
    T value;
    // Four-byte types go through uint32_t, so memcpy takes the low 32 bits whatever the host byte
    // order.
    if constexpr (sizeof(T) == 4) {
      const auto narrow = static_cast<uint32_t>(raw);
      std::memcpy(&value, &narrow, sizeof(T));
    } else {
      std::memcpy(&value, &raw, sizeof(T));
    }
    return value;
  }

  template <typename T>
  bool Number(EncodableValue* out, const char* what) {
    if (!Need(sizeof(T), what)) {
      return false;
    }
    *out = EncodableValue(Element<T>());
    return true;
  }

  // Only the shortest form is exact: the writer never uses a longer one.
  bool Length(uint32_t* length) {
    const size_t field_at = at_;
    if (!Need(1, "a length")) {
      return false;
    }
    const uint8_t first = bytes_[at_++];
    // Below 254 the byte is the length itself; 254 announces two more bytes, 255 announces four.
    if (first < 254) {
      *length = first;
      return true;
    }
    const size_t width = first == 254 ? 2 : 4;
    if (!Need(width, "a length")) {
      return false;
    }
    *length = static_cast<uint32_t>(Bytes(width));
    // FE 10 00 means 16, which the writer puts in one byte, so it is refused. A four-byte field
    // holding less than 65536 is refused the same way.
    if (*length < (first == 254 ? 254u : 65536u)) {
      return Fail("length at byte " + std::to_string(field_at) +
                  " not in its shortest form");
    }
    return true;
  }

  bool Pad(size_t alignment) {
    // For example, at_ 5 with alignment 4 gives 3 padding bytes, and at_ 8 gives none.
    const size_t padding = (alignment - at_ % alignment) % alignment;
    if (!Need(padding, "padding")) {
      return false;
    }
    for (size_t i = 0; i < padding; ++i, ++at_) {
      if (bytes_[at_] != 0) {
        return Fail("non-zero padding at byte " + std::to_string(at_));
      }
    }
    return true;
  }

  // Padded even when empty, as the writer pads.
  template <typename T>
  bool TypedList(EncodableValue* out, const char* what) {
    uint32_t count = 0;
    // The product is taken in 64 bits, so a count near 2^32 times 8 cannot wrap before Need
    // compares it.
    if (!Length(&count) || !Pad(sizeof(T)) ||
        !Need(uint64_t{count} * sizeof(T), what)) {
      return false;
    }
    std::vector<T> elements(count);
    for (T& element : elements) {
      element = Element<T>();
    }
    *out = EncodableValue(std::move(elements));
    return true;
  }

  // Every element, key and mapped value takes at least a byte, so a message
  // holds no more of them than it has bytes. Counts are charged against that
  // before anything is allocated, which keeps nested collections from
  // multiplying one message's worth of allocation.
  bool Claim(uint64_t values, const char* what) {
    // Need rejects a count larger than the bytes left, since each value needs a byte.
    if (!Need(values, what)) {
      return false;
    }
    // The budget is shared by every collection in the message. A list claiming 60000 values inside
    // another such list fails here instead of allocating again.
    if (values > values_left_) {
      return Fail("truncated: " + std::string(what) + " at byte " +
                  std::to_string(at_) + " declares more values than the " +
                  "message holds");
    }
    values_left_ -= values;
    return true;
  }

  bool List(int depth, EncodableValue* out) {
    uint32_t count = 0;
    if (!Length(&count) || !Claim(count, "a list")) {
      return false;
    }
    ValueList list(count);
    for (EncodableValue& element : list) {
      if (!Value(depth, &element)) {
        return false;
      }
    }
    *out = EncodableValue(std::move(list));
    return true;
  }

  bool Map(int depth, EncodableValue* out) {
    uint32_t count = 0;
    // Each entry is charged twice, once for its key and once for its value, in 64 bits.
    if (!Length(&count) || !Claim(uint64_t{count} * 2, "a map")) {
      return false;
    }
    ValueMap map;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t key_at = at_;
      const uint64_t extensions_before = extensions_read_;
      EncodableValue key;
      if (!Value(depth, &key)) {
        return false;
      }
      // Counted as they are read, so that no key is walked again.
      const bool key_holds_extension = extensions_read_ != extensions_before;
      EncodableValue mapped;
      if (!Value(depth, &mapped)) {
        return false;
      }
      const std::string where = " at byte " + std::to_string(key_at);
      // Checked only after the mapped value has been read, so that byte is where the failure is
      // reported.
      if (key_holds_extension) {
        return Fail("map key" + where + " holds an extension value");
      }
      // The writer puts keys in ascending order, each once.
      if (!map.empty() && !(map.rbegin()->first < key)) {
        return Fail(key < map.rbegin()->first
                        ? "map key" + where + " out of order"
                        : "repeated map key" + where);
      }
      // Ascending keys always belong at the end, so the hint makes each insertion constant time.
      map.emplace_hint(map.end(), std::move(key), std::move(mapped));
    }
    *out = EncodableValue(std::move(map));
    return true;
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  uint64_t values_left_;
  // Extension values read so far, at any depth.
  uint64_t extensions_read_ = 0;
  std::string reason_;
};

std::string AsHex(const uint8_t* bytes, size_t size, const std::string& reason,
                  const TextOptions& options) {
  std::string text = "hex ";
  // An empty message prints as "hex -".
  if (size == 0) {
    text += '-';
  } else if (options.max_string_bytes != 0 && size > options.max_string_bytes) {
    text += vellmaris::ToHex(bytes, options.max_string_bytes);
    text += "\xE2\x80\xA6";
  } else {
    text += vellmaris::ToHex(bytes, size);
  }
  return text + " (" + reason + ")";
}

}  // namespace

const ExtensionSerializer& ExtensionSerializer::Instance() {
  // A function-local static is built once and shared by every call.
  static const ExtensionSerializer instance;
  return instance;
}

void ExtensionSerializer::WriteValue(const EncodableValue& value,
                                     ByteStreamWriter* writer) const {
  if (const auto* custom = value.TryGet<CustomValue>()) {
    const auto* extension = custom->Extract<ExtensionValue>();
    // Anything else falls back to the standard writer, including a CustomValue holding some other
    // type or an extension whose type is below 128.
    if (extension != nullptr && extension->type >= kFirstExtensionType) {
      writer->WriteByte(extension->type);
      // Written through this serializer, so nested extensions are written the same way.
      WriteValue(extension->value, writer);
      return;
    }
  }
  StandardCodecSerializer::WriteValue(value, writer);
}

EncodableValue ExtensionSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* reader) const {
  // Standard type bytes keep their usual meaning; only 128 and above are taken here.
  if (type < kFirstExtensionType) {
    return StandardCodecSerializer::ReadValueOfType(type, reader);
  }
  ExtensionValue extension;
  extension.type = type;
  extension.value = ReadValue(reader);
  return EncodableValue(CustomValue(std::move(extension)));
}

std::vector<uint8_t> EncodeMessage(const EncodableValue& value) {
  // Encode returns a pointer; the bytes are copied out of it.
  return *StandardMessageCodec::InstanceFor(&ExtensionSerializer::Instance())
              .Encode(value);
}

std::string RenderMessage(const uint8_t* bytes, size_t size,
                          const TextOptions& options) {
  // A null pointer is never read; it is reported like an empty message.
  if (bytes == nullptr || size == 0) {
    return AsHex(bytes, 0, "empty message", options);
  }
  ExactReader reader(bytes, size);
  EncodableValue value;
  if (!reader.Value(0, &value)) {
    return AsHex(bytes, size, reader.reason(), options);
  }
  // Trailing bytes would be lost on re-encoding, so the whole message is shown as hex.
  if (reader.position() != size) {
    return AsHex(bytes, size,
                 ByteCount(size - reader.position()) +
                     " after the value at byte " +
                     std::to_string(reader.position()),
                 options);
  }
  // The reader mirrors the writer; this makes sure of it.
  const std::vector<uint8_t> encoded = EncodeMessage(value);
  // Catches any input the reader accepts but the writer would produce differently.
  if (encoded.size() != size || std::memcmp(encoded.data(), bytes, size) != 0) {
    size_t differs = 0;
    // Finds the first differing index; when one buffer is a prefix of the other, it stops at the
    // shorter length.
    while (differs < size && differs < encoded.size() &&
           encoded[differs] == bytes[differs]) {
      ++differs;
    }
    return AsHex(bytes, size,
                 "re-encodes differently from byte " + std::to_string(differs),
                 options);
  }
  // Only a message proven to re-encode exactly is shown as text.
  return ValueToText(value, options);
}

}  // namespace flutter
