// The standard binary message format shared with the application side: the
// extensible serializer that writes and reads single values, and the message
// codec that turns whole messages into values and back.
//
// Decoding never fails on bad bytes: short messages decode with zeros, empty
// strings and nulls, and every problem is reported on standard error. A
// declared length or count that the rest of the message cannot hold is
// reported as an invalid read and yields an empty value without allocating
// for it; nesting deeper than kMaxNestingDepth decodes as null below the
// limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoding/byte_streams.h"
#include "encoding/encodable_value.h"

namespace flutter {

template <typename T>
class MessageCodec {
 public:
  virtual ~MessageCodec() = default;
  // Absent when the bytes cannot be decoded. A null pointer is no message.
  virtual std::unique_ptr<T> Decode(const uint8_t* bytes,
                                    size_t size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> Encode(
      const T& value) const = 0;

  // Decode and Encode into objects the caller holds, for a caller that
  // needs them only for a moment (a channel's message and its reply): a
  // codec that can does without allocating them. DecodeTo is false, leaving
  // `value` as it was, when the bytes cannot be decoded.
  virtual bool DecodeTo(const uint8_t* bytes, size_t size, T* value) const {
    std::unique_ptr<T> decoded = Decode(bytes, size);
    if (!decoded) {
      return false;
    }
    *value = std::move(*decoded);
    return true;
  }
  virtual void EncodeTo(const T& value, std::vector<uint8_t>* bytes) const {
    *bytes = std::move(*Encode(value));
  }
};

class StandardCodecSerializer {
 public:
  // Lists, maps and nested values below this depth decode as null.
  static constexpr int kMaxNestingDepth = 512;
  // The largest length or count the length field can carry. Longer strings,
  // lists and maps are written as null (with a report on standard error), so
  // that no message ever reads back as something else.
  static constexpr uint64_t kMaxLength = 0xFFFFFFFFu;

  StandardCodecSerializer() = default;
  virtual ~StandardCodecSerializer() = default;
  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  // The process-wide standard serializer.
  static const StandardCodecSerializer& SharedInstance();

  // Appends one value: its type byte, then its payload. Nested values go
  // through this virtual function again, so an extension sees them too.
  virtual void WriteValue(const EncodableValue& value,
                          ByteStreamWriter* writer) const;

  // Reads the payload of a value whose type byte has already been read.
  virtual EncodableValue ReadValueOfType(uint8_t type,
                                         ByteStreamReader* reader) const;

  // Reads a type byte, then its payload.
  EncodableValue ReadValue(ByteStreamReader* reader) const;

  // Receives the elements of a list read by ReadListElements, in order.
  using ElementSink =
      std::function<void(uint32_t index, EncodableValue&& element)>;
  // Reads one value exactly as ReadValue does, but when it is a List hands
  // each element to `take_element` instead of collecting them, and returns
  // the element count. Any other value is read whole and dropped; the result
  // is then absent.
  std::optional<uint32_t> ReadListElements(
      ByteStreamReader* reader, const ElementSink& take_element) const;

  // Whether a string, list or map of this length can be written; longer ones
  // are written as null.
  static bool FitsLengthField(uint64_t length) { return length <= kMaxLength; }

  static uint32_t ReadLength(ByteStreamReader* reader);
  // REQUIRES: length <= kMaxLength.
  static void WriteLength(uint64_t length, ByteStreamWriter* writer);

  // Append exactly what WriteValue appends for a String value holding
  // `text` and for the start of a List or a Map of `count`
  // elements or entries, without building the value: for extensions that
  // write their records field by field.
  static void WriteString(const std::string& text, ByteStreamWriter* writer);
  // REQUIRES: count <= kMaxLength.
  static void WriteListHeader(uint64_t count, ByteStreamWriter* writer);
  // REQUIRES: count <= kMaxLength.
  static void WriteMapHeader(uint64_t count, ByteStreamWriter* writer);
  // What WriteValue appends for a List of `count` elements, element i a
  // String holding *texts[i], or Null where texts[i] is null.
  // REQUIRES: count <= kMaxLength.
  static void WriteTextList(const std::string* const* texts, size_t count,
                            ByteStreamWriter* writer);
};

class StandardMessageCodec final : public MessageCodec<EncodableValue> {
 public:
  // The process-wide codec bound to `serializer` (the standard one when
  // null). The same serializer always yields the same codec.
  static const StandardMessageCodec& InstanceFor(
      const StandardCodecSerializer* serializer = nullptr);

  // Yields no value when the serializer raises while reading (the standard
  // serializer never does); out-of-memory still propagates.
  std::unique_ptr<EncodableValue> Decode(const uint8_t* bytes,
                                         size_t size) const override;
  std::unique_ptr<std::vector<uint8_t>> Encode(
      const EncodableValue& value) const override;
  bool DecodeTo(const uint8_t* bytes, size_t size,
                EncodableValue* value) const override;
  // Appends to `bytes`.
  void EncodeTo(const EncodableValue& value,
                std::vector<uint8_t>* bytes) const override;

  const StandardCodecSerializer& serializer() const { return *serializer_; }

  explicit StandardMessageCodec(const StandardCodecSerializer* serializer)
      : serializer_(serializer) {}

 private:
  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter
