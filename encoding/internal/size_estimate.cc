#include "encoding/internal/size_estimate.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace flutter {
namespace internal {
namespace {

// Custom values are written by an extension; most records are about this
// size.
constexpr uint64_t kCustomSizeGuess = 256;
// A map is sized from this many of its first entries; walking a whole map
// costs about as much as writing it.
constexpr size_t kSampledEntries = 16;
// Entries left unvisited are guessed at the visited ones' average, but at
// most this many bytes each: scaling the sample up whole let nested maps
// multiply one another's guesses far beyond any real size. So the guess
// stays within about the memory the map itself holds.
constexpr uint64_t kLargestEntryGuess = 64;
constexpr uint64_t kEmptySampleGuess = 16;

uint64_t LengthFieldSize(uint64_t length) {
  return length < 254 ? 1 : length <= 0xFFFF ? 3 : 5;
}

template <typename T>
uint64_t TypedListSize(const EncodableValue::Storage& held) {
  const uint64_t count = std::get_if<std::vector<T>>(&held)->size();
  // With the most padding the elements can need.
  return 1 + LengthFieldSize(count) + sizeof(T) - 1 + count * sizeof(T);
}

uint64_t Estimate(const EncodableValue& value) {
  const EncodableValue::Storage& held = value.storage();
  switch (value.Kind()) {
    case ValueKind::Null:
    case ValueKind::Bool:
      return 1;
    case ValueKind::Int32:
      return 5;
    case ValueKind::Int64:
      return 9;
    case ValueKind::Float64:
      return 16;  // with the most padding
    case ValueKind::String: {
      const uint64_t length = std::get_if<std::string>(&held)->size();
      return 1 + LengthFieldSize(length) + length;
    }
    case ValueKind::ByteList: {
      const uint64_t length = std::get_if<std::vector<uint8_t>>(&held)->size();
      return 1 + LengthFieldSize(length) + length;
    }
    case ValueKind::Int32List:
      return TypedListSize<int32_t>(held);
    case ValueKind::Int64List:
      return TypedListSize<int64_t>(held);
    case ValueKind::Float64List:
      return TypedListSize<double>(held);
    case ValueKind::Float32List:
      return TypedListSize<float>(held);
    case ValueKind::List: {
      const ValueList& list = *std::get_if<ValueList>(&held);
      // Strings, the commonest elements, without a call each: the type
      // byte, a length field of one byte (two more from 254 bytes on, two
      // more again from 65536 on) and the bytes.
      uint64_t size = 1 + LengthFieldSize(list.size());
      uint64_t wider_fields = 0;
      for (const EncodableValue& element : list) {
        if (const std::string* text =
                std::get_if<std::string>(&element.storage())) {
          size += 2 + text->size();
          wider_fields +=
              (text->size() >= 254 ? 1 : 0) + (text->size() > 0xFFFF ? 1 : 0);
        } else {
          size += Estimate(element);
        }
      }
      return size + 2 * wider_fields;
    }
    case ValueKind::Map: {
      const ValueMap& map = *std::get_if<ValueMap>(&held);
      uint64_t sampled = 0;
      size_t visited = 0;
      for (auto entry = map.begin();
           entry != map.end() && visited < kSampledEntries;
           ++entry, ++visited) {
        sampled += Estimate(entry->first) + Estimate(entry->second);
      }
      const uint64_t average =
          visited == 0 ? kEmptySampleGuess : sampled / visited;
      const uint64_t rest =
          (map.size() - visited) * std::min(average, kLargestEntryGuess);
      return 1 + LengthFieldSize(map.size()) + sampled + rest + rest / 8;
    }
    case ValueKind::Custom:
      return kCustomSizeGuess;
  }
  return 0;
}

}  // namespace

uint64_t EncodedSizeEstimate(const EncodableValue& value) {
  return Estimate(value);
}

}  // namespace internal
}  // namespace flutter
