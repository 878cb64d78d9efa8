#include "encoding/standard_codec.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "base/always_inline.h"
#include "base/memory_advice.h"
#include "base/no_destructor.h"
#include "base/whole_line.h"
#include "encoding/internal/decode_limits.h"
#include "encoding/internal/size_estimate.h"
#include "encoding/internal/staged_writer.h"
#include "encoding/internal/staged_writes.h"
#include "encoding/internal/stream_dispatch.h"
#include "encoding/internal/unaligned_elements.h"

namespace flutter {
namespace {

using internal::IsStandard;
using internal::NestingScope;
using internal::StagedWriter;
using internal::TakeElements;

constexpr int kMaxDepth = StandardCodecSerializer::kMaxNestingDepth;

// Bulk payloads are copied as they lie in memory; the wire is little-endian.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The codec assumes a little-endian host."
#endif

enum TypeByte : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,  // read only: decoded as a string
  kFloat64 = 6,
  kString = 7,
  kByteList = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// The codec's reads and writes are templates over the stream type: the
// in-memory reader and the staged writer are final, so through them every
// byte is read or appended without a virtual call; any other stream goes
// through its virtual functions. Nested values always go back through the
// serializer's virtual functions, so that an extension sees them.

template <typename Writer>
void PutByte(uint8_t byte, Writer* writer) {
  writer->WriteByte(byte);
}

template <typename T, typename Writer>
void WriteNumber(T value, Writer* writer) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  writer->WriteBytes(bytes, sizeof(T));
}

// A type byte and a number, written straight after each other.
template <typename T, typename Writer>
VELLMARIS_ALWAYS_INLINE void WriteTypeAndNumber(uint8_t type, T value,
                                                Writer* writer) {
  if constexpr (std::is_same_v<Writer, StagedWriter>) {
    internal::WriteTypeAndNumberAtOnce(type, value, writer);
  } else {
    PutByte(type, writer);
    WriteNumber(value, writer);
  }
}

template <typename T, typename Reader>
T ReadNumber(Reader* reader) {
  uint8_t bytes[sizeof(T)] = {};
  reader->ReadBytes(bytes, sizeof(T));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <typename Reader>
uint32_t ReadLengthFrom(Reader* reader) {
  const uint8_t first = reader->ReadByte();
  if (first < 254) {
    return first;
  }
  if (first == 254) {
    return ReadNumber<uint16_t>(reader);
  }
  return ReadNumber<uint32_t>(reader);
}

// REQUIRES: length <= kMaxLength.
template <typename Writer>
void WriteLongLength(uint64_t length, Writer* writer) {
  if (length <= 0xFFFF) {
    PutByte(254, writer);
    WriteNumber(static_cast<uint16_t>(length), writer);
  } else {
    PutByte(255, writer);
    WriteNumber(static_cast<uint32_t>(length), writer);
  }
}

// REQUIRES: length <= kMaxLength.
template <typename Writer>
void WriteLengthTo(uint64_t length, Writer* writer) {
  if (length < 254) {
    PutByte(static_cast<uint8_t>(length), writer);
  } else {
    WriteLongLength(length, writer);
  }
}

// Written in place of a value whose length the length field cannot carry.
template <typename Writer>
void WriteTooLong(Writer* writer) {
  vellmaris::WriteWholeLine(
      stderr,
      "Value too long for StandardCodecSerializer::WriteValue "
      "(length field limit 4294967295); written as null.");
  PutByte(kNull, writer);
}

// Length-prefixed bytes: strings and byte lists.
template <typename Container, typename Writer>
VELLMARIS_ALWAYS_INLINE void WriteBytesWithLength(uint8_t type,
                                                  const Container& bytes,
                                                  Writer* writer) {
  if (!StandardCodecSerializer::FitsLengthField(bytes.size())) {
    WriteTooLong(writer);
    return;
  }
  const size_t size = bytes.size();
  if constexpr (std::is_same_v<Writer, StagedWriter>) {
    if (size <= internal::kSmallPayload) {
      internal::WriteSmallBytesAtOnce(type, bytes.data(), size, writer);
      return;
    }
  }
  PutByte(type, writer);
  WriteLengthTo(size, writer);
  if (size > 0) {
    writer->WriteBytes(reinterpret_cast<const uint8_t*>(bytes.data()), size);
  }
}

// `count` bytes of the message as a string or byte vector, copied once.
// REQUIRES: count <= reader->RemainingBytes().
template <typename Container>
Container TakeBytes(ByteBufferStreamReader* reader, uint32_t count) {
  const uint8_t* source = reader->Take(count);
  if (source == nullptr) {
    return Container();
  }
  using Element = typename Container::value_type;
  const auto* first = reinterpret_cast<const Element*>(source);
  return Container(first, first + count);
}

template <typename Container>
Container TakeBytes(ByteStreamReader* reader, uint32_t count) {
  Container bytes(count, 0);
  reader->ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), count);
  return bytes;
}

template <typename Container, typename Reader>
Container ReadBytesWithLength(Reader* reader) {
  const uint32_t length = ReadLengthFrom(reader);
  if (length > reader->RemainingBytes()) {
    ReportInvalidRead();
    return Container();
  }
  return TakeBytes<Container>(reader, length);
}

// A List of Strings and Nulls, as WriteValue would write it.
template <typename Writer>
void WriteTextListTo(const std::string* const* texts, size_t count,
                     Writer* writer) {
  PutByte(kList, writer);
  WriteLengthTo(count, writer);
  for (size_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr) {
      PutByte(kNull, writer);
    } else {
      WriteBytesWithLength(kString, *texts[i], writer);
    }
  }
}

template <typename T, typename Writer>
void WriteTypedList(uint8_t type, const std::vector<T>& elements,
                    Writer* writer) {
  if (!StandardCodecSerializer::FitsLengthField(elements.size())) {
    WriteTooLong(writer);
    return;
  }
  PutByte(type, writer);
  WriteLengthTo(elements.size(), writer);
  // Padded even when empty: every reader, the peer's included, skips to the
  // element alignment before the elements, so an unpadded empty list would
  // shift whatever follows it.
  writer->PadToAlignment(sizeof(T));
  if (!elements.empty()) {
    writer->WriteBytes(reinterpret_cast<const uint8_t*>(elements.data()),
                       elements.size() * sizeof(T));
  }
}

template <typename T>
std::vector<T> TakeElements(ByteStreamReader* reader, uint32_t count) {
  std::vector<T> elements(count);
  reader->ReadBytes(reinterpret_cast<uint8_t*>(elements.data()),
                    static_cast<uint64_t>(count) * sizeof(T));
  return elements;
}

template <typename T, typename Reader>
std::vector<T> ReadTypedList(Reader* reader) {
  const uint32_t count = ReadLengthFrom(reader);
  // The skip happens for an empty list too; at the very end of a message the
  // zero-byte read that follows then fails and reports.
  reader->SkipToAlignment(sizeof(T));
  if (count > reader->RemainingBytes() / sizeof(T)) {
    ReportInvalidRead();
    return {};
  }
  return TakeElements<T>(reader, count);
}

// Writes the value when it is null, a bool, a number or a string, the
// values most messages are made of, so that collections write them without
// a call per element. False, with nothing written, for the other kinds.
template <typename Writer>
VELLMARIS_ALWAYS_INLINE bool WriteScalar(const EncodableValue& value,
                                         Writer* writer) {
  const EncodableValue::Storage& held = value.storage();
  // Strings and Int32 first, without the jump of the switch: they are the
  // most common.
  if (const std::string* text = std::get_if<std::string>(&held)) {
    WriteBytesWithLength(kString, *text, writer);
    return true;
  }
  if (const int32_t* number = std::get_if<int32_t>(&held)) {
    WriteTypeAndNumber(kInt32, *number, writer);
    return true;
  }
  switch (value.Kind()) {
    case ValueKind::Null:
      PutByte(kNull, writer);
      return true;
    case ValueKind::Bool:
      PutByte(*std::get_if<bool>(&held) ? kTrue : kFalse, writer);
      return true;
    case ValueKind::Int64:
      WriteTypeAndNumber(kInt64, *std::get_if<int64_t>(&held), writer);
      return true;
    case ValueKind::Float64:
      PutByte(kFloat64, writer);
      writer->PadToAlignment(8);
      WriteNumber(*std::get_if<double>(&held), writer);
      return true;
    default:
      return false;
  }
}

template <typename Writer>
void WriteValueTo(const StandardCodecSerializer& serializer,
                  const EncodableValue& value, Writer* writer);

template <typename Writer>
VELLMARIS_ALWAYS_INLINE void WriteNested(
    const StandardCodecSerializer& serializer, bool standard,
    const EncodableValue& value, Writer* writer) {
  if (!standard) {
    serializer.WriteValue(value, writer);
  } else if (!WriteScalar(value, writer)) {
    WriteValueTo(serializer, value, writer);
  }
}

template <typename Writer>
void WriteValueTo(const StandardCodecSerializer& serializer,
                  const EncodableValue& value, Writer* writer) {
  if (WriteScalar(value, writer)) {
    return;
  }
  const EncodableValue::Storage& held = value.storage();
  switch (value.Kind()) {
    case ValueKind::Null:
    case ValueKind::Bool:
    case ValueKind::Int32:
    case ValueKind::Int64:
    case ValueKind::Float64:
    case ValueKind::String:
      return;  // written above
    case ValueKind::ByteList:
      WriteBytesWithLength(kByteList, *std::get_if<std::vector<uint8_t>>(&held),
                           writer);
      return;
    case ValueKind::Int32List:
      WriteTypedList(kInt32List, *std::get_if<std::vector<int32_t>>(&held),
                     writer);
      return;
    case ValueKind::Int64List:
      WriteTypedList(kInt64List, *std::get_if<std::vector<int64_t>>(&held),
                     writer);
      return;
    case ValueKind::Float64List:
      WriteTypedList(kFloat64List, *std::get_if<std::vector<double>>(&held),
                     writer);
      return;
    case ValueKind::Float32List:
      WriteTypedList(kFloat32List, *std::get_if<std::vector<float>>(&held),
                     writer);
      return;
    case ValueKind::List: {
      const ValueList& list = *std::get_if<ValueList>(&held);
      if (!StandardCodecSerializer::FitsLengthField(list.size())) {
        WriteTooLong(writer);
        return;
      }
      PutByte(kList, writer);
      WriteLengthTo(list.size(), writer);
      const bool standard = IsStandard(serializer);
      for (const EncodableValue& element : list) {
        WriteNested(serializer, standard, element, writer);
      }
      return;
    }
    case ValueKind::Map: {
      const ValueMap& map = *std::get_if<ValueMap>(&held);
      if (!StandardCodecSerializer::FitsLengthField(map.size())) {
        WriteTooLong(writer);
        return;
      }
      PutByte(kMap, writer);
      WriteLengthTo(map.size(), writer);
      const bool standard = IsStandard(serializer);
      for (const auto& [key, mapped] : map) {
        WriteNested(serializer, standard, key, writer);
        WriteNested(serializer, standard, mapped, writer);
      }
      return;
    }
    case ValueKind::Custom:
      PutByte(kNull, writer);
      vellmaris::WriteWholeLine(
          stderr,
          "Unhandled custom type in StandardCodecSerializer::"
          "WriteValue. Custom types require codec extensions.");
      return;
  }
}

template <typename Reader>
EncodableValue ReadValueOfTypeFrom(const StandardCodecSerializer& serializer,
                                   uint8_t type, Reader* reader);

// One nested value: its type byte, then its payload.
template <typename Reader>
EncodableValue ReadNested(const StandardCodecSerializer& serializer,
                          bool standard, Reader* reader) {
  const uint8_t type = reader->ReadByte();
  return standard ? ReadValueOfTypeFrom(serializer, type, reader)
                  : serializer.ReadValueOfType(type, reader);
}

// Appends the next nested value to `list`. A string, the commonest element,
// goes into a value constructed in the list's slot, not into a temporary
// value moved there.
template <typename Reader>
void AppendNested(const StandardCodecSerializer& serializer, bool standard,
                  Reader* reader, ValueList* list) {
  const uint8_t type = reader->ReadByte();
  if (standard && type == kString) {
    list->emplace_back(ReadBytesWithLength<std::string>(reader));
    return;
  }
  list->push_back(standard ? ReadValueOfTypeFrom(serializer, type, reader)
                           : serializer.ReadValueOfType(type, reader));
}

template <typename Reader>
EncodableValue ReadValueOfTypeFrom(const StandardCodecSerializer& serializer,
                                   uint8_t type, Reader* reader) {
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32:
      return EncodableValue(ReadNumber<int32_t>(reader));
    case kInt64:
      return EncodableValue(ReadNumber<int64_t>(reader));
    case kFloat64:
      reader->SkipToAlignment(8);
      return EncodableValue(ReadNumber<double>(reader));
    case kLargeInt:
    case kString:
      return EncodableValue(ReadBytesWithLength<std::string>(reader));
    case kByteList:
      return EncodableValue(ReadBytesWithLength<std::vector<uint8_t>>(reader));
    case kInt32List:
      return EncodableValue(ReadTypedList<int32_t>(reader));
    case kInt64List:
      return EncodableValue(ReadTypedList<int64_t>(reader));
    case kFloat64List:
      return EncodableValue(ReadTypedList<double>(reader));
    case kFloat32List:
      return EncodableValue(ReadTypedList<float>(reader));
    case kList: {
      NestingScope scope(*reader);
      if (scope.TooDeep(kMaxDepth)) {
        return EncodableValue();
      }
      const uint32_t count = ReadLengthFrom(reader);
      if (!NestingScope::Claim(count, *reader)) {
        ReportInvalidRead();
        return EncodableValue(ValueList());
      }
      ValueList list;
      list.reserve(count);
      // A decoded value is much larger than its byte: a long list is tens
      // of megabytes, all of it written now.
      vellmaris::AdviseWrittenWhole(list.data(),
                                    count * sizeof(EncodableValue));
      const bool standard = IsStandard(serializer);
      for (uint32_t i = 0; i < count; ++i) {
        AppendNested(serializer, standard, reader, &list);
      }
      return EncodableValue(std::move(list));
    }
    case kMap: {
      NestingScope scope(*reader);
      if (scope.TooDeep(kMaxDepth)) {
        return EncodableValue();
      }
      const uint32_t count = ReadLengthFrom(reader);
      if (!NestingScope::Claim(2 * static_cast<uint64_t>(count), *reader)) {
        ReportInvalidRead();
        return EncodableValue(ValueMap());
      }
      ValueMap map;
      const bool standard = IsStandard(serializer);
      for (uint32_t i = 0; i < count; ++i) {
        EncodableValue key = ReadNested(serializer, standard, reader);
        EncodableValue mapped = ReadNested(serializer, standard, reader);
        // Keys usually arrive in map order, where the end hint makes the
        // insertion constant time; otherwise it costs one comparison more.
        // An equivalent key already present wins.
        map.emplace_hint(map.end(), std::move(key), std::move(mapped));
      }
      return EncodableValue(std::move(map));
    }
    default:
      ReportUnknownType(type);
      return EncodableValue();
  }
}

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::SharedInstance() {
  static const StandardCodecSerializer instance;
  return instance;
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* writer) const {
  if (StagedWriter* staged = internal::AsStagedWriter(writer)) {
    WriteValueTo(*this, value, staged);
  } else if (std::vector<uint8_t>* buffer = internal::PlainBufferOf(writer)) {
    // Staged for this one call: when it returns, the vector holds every
    // byte again, as the caller expects of its writer.
    StagedWriter staged(
        buffer,
        [](const void* context) {
          return internal::EncodedSizeEstimate(
              *static_cast<const EncodableValue*>(context));
        },
        &value);
    WriteValueTo(*this, value, &staged);
  } else {
    WriteValueTo(*this, value, writer);
  }
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* reader) const {
  if (ByteBufferStreamReader* buffer_reader =
          internal::AsBufferReader(reader)) {
    return ReadValueOfTypeFrom(*this, type, buffer_reader);
  }
  return ReadValueOfTypeFrom(*this, type, reader);
}

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* reader) const {
  // Extensions may nest through here without a list in between.
  NestingScope scope(*reader);
  if (scope.TooDeep(kMaxDepth)) {
    return EncodableValue();
  }
  const uint8_t type = reader->ReadByte();
  return ReadValueOfType(type, reader);
}

std::optional<uint32_t> StandardCodecSerializer::ReadListElements(
    ByteStreamReader* reader, const ElementSink& take_element) const {
  // The same scopes, budget and reports as ReadValue of a List.
  NestingScope value_scope(*reader);
  if (value_scope.TooDeep(kMaxDepth)) {
    return std::nullopt;
  }
  const uint8_t type = reader->ReadByte();
  if (type != kList) {
    ReadValueOfType(type, reader);
    return std::nullopt;
  }
  NestingScope list_scope(*reader);
  if (list_scope.TooDeep(kMaxDepth)) {
    return std::nullopt;
  }
  const uint32_t count = ReadLength(reader);
  if (!NestingScope::Claim(count, *reader)) {
    ReportInvalidRead();
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t element_type = reader->ReadByte();
    take_element(i, ReadValueOfType(element_type, reader));
  }
  return count;
}

uint32_t StandardCodecSerializer::ReadLength(ByteStreamReader* reader) {
  return ReadLengthFrom(reader);
}

void StandardCodecSerializer::WriteLength(uint64_t length,
                                          ByteStreamWriter* writer) {
  WriteLengthTo(length, writer);
}

void StandardCodecSerializer::WriteString(const std::string& text,
                                          ByteStreamWriter* writer) {
  if (StagedWriter* staged = internal::AsStagedWriter(writer)) {
    WriteBytesWithLength(kString, text, staged);
  } else {
    WriteBytesWithLength(kString, text, writer);
  }
}

namespace {

template <typename Writer>
void WriteHeaderTo(uint8_t type, uint64_t count, Writer* writer) {
  PutByte(type, writer);
  WriteLengthTo(count, writer);
}

void WriteHeader(uint8_t type, uint64_t count, ByteStreamWriter* writer) {
  if (StagedWriter* staged = internal::AsStagedWriter(writer)) {
    WriteHeaderTo(type, count, staged);
  } else {
    WriteHeaderTo(type, count, writer);
  }
}

}  // namespace

void StandardCodecSerializer::WriteListHeader(uint64_t count,
                                              ByteStreamWriter* writer) {
  WriteHeader(kList, count, writer);
}

void StandardCodecSerializer::WriteMapHeader(uint64_t count,
                                             ByteStreamWriter* writer) {
  WriteHeader(kMap, count, writer);
}

void StandardCodecSerializer::WriteTextList(const std::string* const* texts,
                                            size_t count,
                                            ByteStreamWriter* writer) {
  if (StagedWriter* staged = internal::AsStagedWriter(writer)) {
    WriteTextListTo(texts, count, staged);
  } else {
    WriteTextListTo(texts, count, writer);
  }
}

const StandardMessageCodec& StandardMessageCodec::InstanceFor(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) {
    serializer = &StandardCodecSerializer::SharedInstance();
  }
  struct Registry {
    std::mutex mutex;
    std::map<const StandardCodecSerializer*,
             std::unique_ptr<StandardMessageCodec>>
        codecs;
  };
  static vellmaris::NoDestructor<Registry> registry;
  std::lock_guard<std::mutex> lock(registry->mutex);
  auto& codec = registry->codecs[serializer];
  if (!codec) {
    codec = std::make_unique<StandardMessageCodec>(serializer);
  }
  return *codec;
}

namespace {

// Reads a message's first value and hands it to `take`; false when the
// serializer raises while reading (out-of-memory still propagates).
// REQUIRES: bytes is not null.
template <typename Take>
bool ReadMessage(const StandardCodecSerializer& serializer,
                 const uint8_t* bytes, size_t size, Take&& take) {
  ByteBufferStreamReader reader(bytes, size);
  InvalidReadReportScope reports;
  try {
    const uint8_t type = reader.ReadByte();
    take(serializer.ReadValueOfType(type, &reader));
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::unique_ptr<EncodableValue> StandardMessageCodec::Decode(
    const uint8_t* bytes, size_t size) const {
  if (bytes == nullptr) {
    return std::make_unique<EncodableValue>();
  }
  std::unique_ptr<EncodableValue> value;
  ReadMessage(*serializer_, bytes, size, [&value](EncodableValue&& read) {
    value = std::make_unique<EncodableValue>(std::move(read));
  });
  return value;
}

bool StandardMessageCodec::DecodeTo(const uint8_t* bytes, size_t size,
                                    EncodableValue* value) const {
  if (bytes == nullptr) {
    *value = EncodableValue();
    return true;
  }
  return ReadMessage(*serializer_, bytes, size, [value](EncodableValue&& read) {
    *value = std::move(read);
  });
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::Encode(
    const EncodableValue& value) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  EncodeTo(value, bytes.get());
  return bytes;
}

void StandardMessageCodec::EncodeTo(const EncodableValue& value,
                                    std::vector<uint8_t>* bytes) const {
  ByteBufferStreamWriter writer(bytes);
  serializer_->WriteValue(value, &writer);
}

}  // namespace flutter
