#include "encoding/standard_codec.h"

#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "common/no_destructor.h"

namespace flutter {
namespace {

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

// Per-thread state of the decode in progress. A decode is everything between
// entering the outermost nested read and leaving it; readers are not ours, so
// the state cannot live in them.
struct DecodeState {
  int depth = 0;
  // Every list element and map key or value takes at least one byte, so a
  // well-formed message never declares more values than it has bytes. Counts
  // are charged against this budget before anything is reserved, which keeps
  // nested collections from multiplying one message's worth of allocation.
  uint64_t values_left = 0;
  bool depth_reported = false;
};
thread_local DecodeState decode_state;

class NestingScope {
 public:
  explicit NestingScope(const ByteStreamReader& reader) {
    if (decode_state.depth == 0) {
      decode_state.values_left = reader.RemainingBytes();
      decode_state.depth_reported = false;
    }
    ++decode_state.depth;
  }
  ~NestingScope() { --decode_state.depth; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;

  // Reports once per decode when this scope lies below the limit.
  bool TooDeep() const {
    if (decode_state.depth <= StandardCodecSerializer::kMaxNestingDepth) {
      return false;
    }
    if (!decode_state.depth_reported) {
      decode_state.depth_reported = true;
      std::cerr << "Value nested deeper than "
                << StandardCodecSerializer::kMaxNestingDepth
                << " levels in StandardCodecSerializer::ReadValueOfType; "
                   "read as null"
                << std::endl;
    }
    return true;
  }

  // Takes `values` from the budget; false (and nothing taken) when the rest
  // of the message could not hold them.
  static bool Claim(uint64_t values, const ByteStreamReader& reader) {
    if (values > reader.RemainingBytes() || values > decode_state.values_left) {
      return false;
    }
    decode_state.values_left -= values;
    return true;
  }
};

template <typename T>
void WriteNumber(T value, ByteStreamWriter* writer) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  writer->WriteBytes(bytes, sizeof(T));
}

template <typename T>
T ReadNumber(ByteStreamReader* reader) {
  uint8_t bytes[sizeof(T)] = {};
  reader->ReadBytes(bytes, sizeof(T));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Length-prefixed bytes: strings and byte lists.
template <typename Container>
void WriteBytesWithLength(const Container& bytes, ByteStreamWriter* writer) {
  StandardCodecSerializer::WriteLength(bytes.size(), writer);
  writer->WriteBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                     bytes.size());
}

template <typename Container>
Container ReadBytesWithLength(ByteStreamReader* reader) {
  const uint32_t length = StandardCodecSerializer::ReadLength(reader);
  if (length > reader->RemainingBytes()) {
    ReportInvalidRead();
    return Container();
  }
  Container bytes(length, 0);
  reader->ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), length);
  return bytes;
}

template <typename T>
void WriteTypedList(const std::vector<T>& elements, ByteStreamWriter* writer) {
  StandardCodecSerializer::WriteLength(elements.size(), writer);
  // Padded even when empty: every reader, the peer's included, skips to the
  // element alignment before the elements, so an unpadded empty list would
  // shift whatever follows it.
  writer->PadToAlignment(sizeof(T));
  writer->WriteBytes(reinterpret_cast<const uint8_t*>(elements.data()),
                     elements.size() * sizeof(T));
}

template <typename T>
std::vector<T> ReadTypedList(ByteStreamReader* reader) {
  const uint32_t count = StandardCodecSerializer::ReadLength(reader);
  // The skip happens for an empty list too; at the very end of a message the
  // zero-byte read that follows then fails and reports.
  reader->SkipToAlignment(sizeof(T));
  if (count > reader->RemainingBytes() / sizeof(T)) {
    ReportInvalidRead();
    return {};
  }
  std::vector<T> elements(count);
  reader->ReadBytes(reinterpret_cast<uint8_t*>(elements.data()),
                    static_cast<uint64_t>(count) * sizeof(T));
  return elements;
}

// The size of the payload whose length field `value` needs, or 0.
uint64_t DeclaredLength(const EncodableValue& value) {
  return std::visit(
      [](const auto& held) -> uint64_t {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate> ||
                      std::is_same_v<T, bool> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                      std::is_same_v<T, CustomValue>) {
          return 0;
        } else {
          return held.size();
        }
      },
      value.storage());
}

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::SharedInstance() {
  static const StandardCodecSerializer instance;
  return instance;
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* writer) const {
  if (!FitsLengthField(DeclaredLength(value))) {
    std::cerr << "Value too long for StandardCodecSerializer::WriteValue "
                 "(length field limit 4294967295); written as null."
              << std::endl;
    writer->WriteByte(kNull);
    return;
  }
  switch (value.Kind()) {
    case ValueKind::Null:
      writer->WriteByte(kNull);
      return;
    case ValueKind::Bool:
      writer->WriteByte(value.Get<bool>() ? kTrue : kFalse);
      return;
    case ValueKind::Int32:
      writer->WriteByte(kInt32);
      WriteNumber(value.Get<int32_t>(), writer);
      return;
    case ValueKind::Int64:
      writer->WriteByte(kInt64);
      WriteNumber(value.Get<int64_t>(), writer);
      return;
    case ValueKind::Float64:
      writer->WriteByte(kFloat64);
      writer->PadToAlignment(8);
      WriteNumber(value.Get<double>(), writer);
      return;
    case ValueKind::String:
      writer->WriteByte(kString);
      WriteBytesWithLength(value.Get<std::string>(), writer);
      return;
    case ValueKind::ByteList:
      writer->WriteByte(kByteList);
      WriteBytesWithLength(value.Get<std::vector<uint8_t>>(), writer);
      return;
    case ValueKind::Int32List:
      writer->WriteByte(kInt32List);
      WriteTypedList(value.Get<std::vector<int32_t>>(), writer);
      return;
    case ValueKind::Int64List:
      writer->WriteByte(kInt64List);
      WriteTypedList(value.Get<std::vector<int64_t>>(), writer);
      return;
    case ValueKind::Float64List:
      writer->WriteByte(kFloat64List);
      WriteTypedList(value.Get<std::vector<double>>(), writer);
      return;
    case ValueKind::Float32List:
      writer->WriteByte(kFloat32List);
      WriteTypedList(value.Get<std::vector<float>>(), writer);
      return;
    case ValueKind::List: {
      const auto& list = value.Get<ValueList>();
      writer->WriteByte(kList);
      WriteLength(list.size(), writer);
      for (const EncodableValue& element : list) {
        WriteValue(element, writer);
      }
      return;
    }
    case ValueKind::Map: {
      const auto& map = value.Get<ValueMap>();
      writer->WriteByte(kMap);
      WriteLength(map.size(), writer);
      for (const auto& [key, mapped] : map) {
        WriteValue(key, writer);
        WriteValue(mapped, writer);
      }
      return;
    }
    case ValueKind::Custom:
      writer->WriteByte(kNull);
      std::cerr << "Unhandled custom type in StandardCodecSerializer::"
                   "WriteValue. Custom types require codec extensions."
                << std::endl;
      return;
  }
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* reader) const {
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
      if (scope.TooDeep()) {
        return EncodableValue();
      }
      const uint32_t count = ReadLength(reader);
      if (!NestingScope::Claim(count, *reader)) {
        ReportInvalidRead();
        return EncodableValue(ValueList());
      }
      ValueList list;
      list.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t element_type = reader->ReadByte();
        list.push_back(ReadValueOfType(element_type, reader));
      }
      return EncodableValue(std::move(list));
    }
    case kMap: {
      NestingScope scope(*reader);
      if (scope.TooDeep()) {
        return EncodableValue();
      }
      const uint32_t count = ReadLength(reader);
      if (!NestingScope::Claim(2 * static_cast<uint64_t>(count), *reader)) {
        ReportInvalidRead();
        return EncodableValue(ValueMap());
      }
      ValueMap map;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t key_type = reader->ReadByte();
        EncodableValue key = ReadValueOfType(key_type, reader);
        const uint8_t mapped_type = reader->ReadByte();
        EncodableValue mapped = ReadValueOfType(mapped_type, reader);
        // The first occurrence of a key wins.
        map.emplace(std::move(key), std::move(mapped));
      }
      return EncodableValue(std::move(map));
    }
    default:
      std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                << static_cast<int>(type) << std::endl;
      return EncodableValue();
  }
}

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* reader) const {
  // Extensions may nest through here without a list in between.
  NestingScope scope(*reader);
  if (scope.TooDeep()) {
    return EncodableValue();
  }
  const uint8_t type = reader->ReadByte();
  return ReadValueOfType(type, reader);
}

uint32_t StandardCodecSerializer::ReadLength(ByteStreamReader* reader) {
  const uint8_t first = reader->ReadByte();
  if (first < 254) {
    return first;
  }
  if (first == 254) {
    return ReadNumber<uint16_t>(reader);
  }
  return ReadNumber<uint32_t>(reader);
}

void StandardCodecSerializer::WriteLength(uint64_t length,
                                          ByteStreamWriter* writer) {
  if (length < 254) {
    writer->WriteByte(static_cast<uint8_t>(length));
  } else if (length <= 0xFFFF) {
    writer->WriteByte(254);
    WriteNumber(static_cast<uint16_t>(length), writer);
  } else {
    writer->WriteByte(255);
    WriteNumber(static_cast<uint32_t>(length), writer);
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

std::unique_ptr<EncodableValue> StandardMessageCodec::Decode(
    const uint8_t* bytes, size_t size) const {
  if (bytes == nullptr) {
    return std::make_unique<EncodableValue>();
  }
  ByteBufferStreamReader reader(bytes, size);
  InvalidReadReportScope reports;
  try {
    const uint8_t type = reader.ReadByte();
    return std::make_unique<EncodableValue>(
        serializer_->ReadValueOfType(type, &reader));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::Encode(
    const EncodableValue& value) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter writer(bytes.get());
  serializer_->WriteValue(value, &writer);
  return bytes;
}

}  // namespace flutter
