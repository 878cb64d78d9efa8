// The channel codec against its floor (memcpy, allocation + memcpy) or
// msgpack-c.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <msgpack.hpp>

#include "benchmarks/perf_harness.h"
#include "benchmarks/perf_rows.h"
#include "benchmarks/shared_workloads.h"
#include "encoding/standard_codec.h"
#include "firebase_bridge/bridge_serializer.h"
#include "firebase_bridge/host_api.h"

namespace vellmaris::perf {
namespace {

using flutter::EncodableValue;
using flutter::StandardMessageCodec;
using flutter::ValueList;
using flutter::ValueMap;

// Sizes shared by the string, map and msgpack workloads, so both contenders see the same data.
constexpr int kStringCount = 10000;
constexpr int kMapEntries = 1000;

std::vector<std::string> Strings() {
  std::vector<std::string> strings;
  strings.reserve(kStringCount);
  for (int i = 0; i < kStringCount; ++i) {
    // 6 to 33 bytes: short ones fit a string's inline buffer, longer do not.
    strings.push_back("item " + std::to_string(i) + std::string(i % 24, '.'));
  }
  return strings;
}

std::map<std::string, int32_t> StringToIntMap() {
  std::map<std::string, int32_t> map;
  char key[16];
  for (int32_t i = 0; i < kMapEntries; ++i) {
    // %04d pads to four digits, so the keys run key-0000 to key-0999 and sort as text in numeric
    // order; the 16-byte buffer holds the eight characters and the terminator.
    std::snprintf(key, sizeof(key), "key-%04d", static_cast<int>(i));
    map.emplace(key, i);
  }
  return map;
}

// Packs once, outside any timing, to give a decode row its input.
template <typename T>
msgpack::sbuffer MsgpackBytes(const T& value) {
  msgpack::sbuffer buffer;
  msgpack::pack(buffer, value);
  return buffer;
}

template <typename T>
Operation MsgpackDecode(std::shared_ptr<const msgpack::sbuffer> bytes) {
  // Each run unpacks and converts into an owning T, and returns its element count as the result.
  return [bytes = std::move(bytes)]() -> uint64_t {
    msgpack::object_handle handle =
        msgpack::unpack(bytes->data(), bytes->size());
    T decoded = handle.get().as<T>();
    return static_cast<uint64_t>(decoded.size());
  };
}

template <typename T>
Operation MsgpackEncode(std::shared_ptr<const T> value) {
  // Packs into a fresh buffer on each run, so msgpack-c pays for its allocations as Encode pays
  // for the vector it returns.
  return [value = std::move(value)]() -> uint64_t {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, *value);
    return buffer.size();
  };
}

Operation CodecEncode(const StandardMessageCodec& codec,
                      std::shared_ptr<const EncodableValue> value) {
  // Holds the codec by address, so the codec must outlive the Operation.
  return [codec = &codec, value = std::move(value)]() -> uint64_t {
    return codec->Encode(*value)->size();
  };
}

// A buffer of `size` uninitialised bytes, as `new uint8_t[size]` gives.
struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};
using RawBuffer = std::unique_ptr<uint8_t, FreeDeleter>;
// malloc leaves the bytes uninitialised, while std::vector<uint8_t>(size) would zero them, so the
// floor pays for the allocation and nothing more.
RawBuffer AllocateRaw(size_t size) {
  return RawBuffer(static_cast<uint8_t*>(std::malloc(size)));
}

Operation NewAndCopy(std::shared_ptr<const std::vector<uint8_t>> source,
                     size_t offset, size_t size) {
  return [source = std::move(source), offset, size]() -> uint64_t {
    // The floor for a decode that owns its payload: one allocation and one copy of size bytes from
    // offset; size must be nonzero, since the last byte is read back.
    RawBuffer copy = AllocateRaw(size);
    std::memcpy(copy.get(), source->data() + offset, size);
    return copy.get()[size - 1];
  };
}

std::vector<Row> CodecRows() {
  const StandardMessageCodec& standard = StandardMessageCodec::InstanceFor();
  const StandardMessageCodec& bridge = firebase_core_windows::BridgeCodec();
  std::vector<Row> rows;

  // 1 MiB of doubles.
  auto doubles = std::make_shared<const EncodableValue>(
      std::vector<double>(kMebibyte / sizeof(double), 1.5));
  // Shared pointers let the operations and floors capture one set of bytes without copying it.
  auto doubles_bytes =
      std::shared_ptr<const std::vector<uint8_t>>(standard.Encode(*doubles));
  // The payload follows the type byte, the 5-byte count and 2 padding bytes.
  const size_t payload_offset = doubles_bytes->size() - kMebibyte;
  // A separate 1 MiB of sevens is the source the memcpy floors copy from.
  auto source = std::make_shared<const std::vector<uint8_t>>(kMebibyte, 7);
#ifdef _WIN32
  // A fresh 1 MiB allocation costs about a millisecond under Wine and
  // dominates both sides: the floor allocates too.
  rows.push_back({"encode 1 MiB Float64List", "new buffer + memcpy of 1 MiB",
                  1.15, CodecEncode(standard, doubles),
                  NewAndCopy(source, 0, kMebibyte)});
#else
  // Allocated once outside the run, so off Windows the floor is the copy alone.
  auto target = std::make_shared<std::vector<uint8_t>>(kMebibyte);
  rows.push_back({"encode 1 MiB Float64List", "memcpy of 1 MiB", 1.15,
                  CodecEncode(standard, doubles), [source, target] {
                    std::memcpy(target->data(), source->data(), kMebibyte);
                    // Returning the last copied byte makes the copy's result read.
                    return uint64_t{(*target)[kMebibyte - 1]};
                  }});
#endif
  // The floor allocates a new buffer and copies into it exactly the 1 MiB of doubles that start at
  // payload_offset, the bytes a decode would move into its own list.
  rows.push_back({"decode 1 MiB Float64List", "new buffer + memcpy", 1.15,
                  CodecDecode(standard, doubles_bytes),
                  NewAndCopy(doubles_bytes, payload_offset, kMebibyte)});

  // 10,000 strings.
  const std::vector<std::string> strings = Strings();
  // Each std::string becomes one EncodableValue, so the codec and msgpack-c carry the same 10,000
  // texts.
  ValueList string_list(strings.begin(), strings.end());
  auto strings_value =
      std::make_shared<const EncodableValue>(std::move(string_list));
  auto strings_bytes = std::shared_ptr<const std::vector<uint8_t>>(
      standard.Encode(*strings_value));
  auto strings_msgpack =
      std::make_shared<const msgpack::sbuffer>(MsgpackBytes(strings));

  // 1,000 string keys to Int32.
  const std::map<std::string, int32_t> map = StringToIntMap();
  ValueMap value_map;
  // Built from the same std::map that msgpack-c packs, so both sides hold the same 1,000 pairs.
  for (const auto& [key, mapped] : map) {
    value_map.emplace(EncodableValue(key), EncodableValue(mapped));
  }
  auto map_value = std::make_shared<const EncodableValue>(std::move(value_map));
  auto map_bytes =
      std::shared_ptr<const std::vector<uint8_t>>(standard.Encode(*map_value));
  auto map_msgpack =
      std::make_shared<const msgpack::sbuffer>(MsgpackBytes(map));

  // The initializeApp request.
  auto request_value = std::make_shared<const EncodableValue>(RequestValue());
  // Encoded with the bridge codec, the same one its decode row uses.
  auto request_bytes = std::shared_ptr<const std::vector<uint8_t>>(
      bridge.Encode(*request_value));
  // The same request as a MsgpackRequest; the msgpack decode rows return the size of its second
  // element.
  const MsgpackRequest request_fields = RequestFields();
  auto request_msgpack =
      std::make_shared<const msgpack::sbuffer>(MsgpackBytes(request_fields));

  // Each decode row pits the codec against msgpack-c unpacking and converting into standard owning
  // containers.
  rows.push_back({"decode -> owning, 10,000 strings", "msgpack-c -> std", 1.0,
                  CodecDecode(standard, strings_bytes),
                  MsgpackDecode<std::vector<std::string>>(strings_msgpack)});
  rows.push_back({"decode -> owning, 1,000-entry string->int map",
                  "msgpack-c -> std::map", 1.0,
                  CodecDecode(standard, map_bytes),
                  MsgpackDecode<std::map<std::string, int32_t>>(map_msgpack)});
  rows.push_back({"decode, initializeApp-shaped request", "msgpack-c -> std",
                  1.0, CodecDecode(bridge, request_bytes), [request_msgpack] {
                    msgpack::object_handle handle = msgpack::unpack(
                        request_msgpack->data(), request_msgpack->size());
                    const auto decoded = handle.get().as<MsgpackRequest>();
                    return uint64_t{std::get<1>(decoded).size()};
                  }});
  // RequestValue and RequestFields with every_field set give the fuller request this row is named
  // for, both encoded once here.
  auto full_request_bytes = std::shared_ptr<const std::vector<uint8_t>>(
      bridge.Encode(RequestValue(/*every_field=*/true)));
  auto full_request_msgpack = std::make_shared<const msgpack::sbuffer>(
      MsgpackBytes(RequestFields(/*every_field=*/true)));
  rows.push_back(
      {"decode, initializeApp request with all 14 option fields",
       "msgpack-c -> std", 1.0, CodecDecode(bridge, full_request_bytes),
       [full_request_msgpack] {
         msgpack::object_handle handle = msgpack::unpack(
             full_request_msgpack->data(), full_request_msgpack->size());
         const auto decoded = handle.get().as<MsgpackRequest>();
         return uint64_t{std::get<1>(decoded).size()};
       }});
  // The encode rows pack the very containers the EncodableValues were built from, into a new
  // buffer each time.
  rows.push_back(
      {"encode: 10,000 strings", "msgpack-c pack", 1.0,
       CodecEncode(standard, strings_value),
       MsgpackEncode(
           std::make_shared<const std::vector<std::string>>(strings))});
  rows.push_back(
      {"encode: 1,000-entry string->int map", "msgpack-c pack", 1.0,
       CodecEncode(standard, map_value),
       MsgpackEncode(
           std::make_shared<const std::map<std::string, int32_t>>(map))});
  // The request encoded two ways, each the same for both contenders: into
  // an owned vector made for it (what Encode hands back; msgpack-c packs and
  // its bytes are copied into one), and into a buffer of the caller's on the
  // stack.
  auto request_fields_value =
      std::make_shared<const MsgpackRequest>(request_fields);
  rows.push_back({"encode: initializeApp request, into an owned vector",
                  "msgpack-c pack + copy into one", 1.0,
                  CodecEncode(bridge, request_value),
                  [request_fields_value]() -> uint64_t {
                    msgpack::sbuffer packed;
                    msgpack::pack(packed, *request_fields_value);
                    const auto* first =
                        reinterpret_cast<const uint8_t*>(packed.data());
                    // make_unique matches the unique_ptr-held vector that Encode returns.
                    auto bytes = std::make_unique<std::vector<uint8_t>>(
                        first, first + packed.size());
                    return bytes->size();
                  }});
  rows.push_back(
      {"encode: initializeApp request, into a buffer of the caller's",
       "msgpack-c pack, the same", 1.0,
       [request_value]() -> uint64_t {
         std::vector<uint8_t> bytes;
         // Writes through the bridge's serializer straight into a local vector, without the vector
         // Encode makes, while the msgpack side is the same MsgpackEncode as before.
         flutter::ByteBufferStreamWriter writer(&bytes);
         firebase_core_windows::PigeonInternalCodecSerializer::SharedInstance()
             .WriteValue(*request_value, &writer);
         return bytes.size();
       },
       MsgpackEncode(request_fields_value)});
  return rows;
}

}  // namespace

void AddCodecRows(const Options& options, uint64_t* sink, RowRunners* rows) {
  // CodecRows is built once; each row is moved into its own runner, and options must outlive the
  // runners since it is captured by reference.
  for (Row& row : CodecRows()) {
    rows->push_back([row = std::move(row), &options, sink] {
      MeasureRow(row, options, sink);
    });
  }
}

}  // namespace vellmaris::perf
