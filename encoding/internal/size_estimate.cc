#include "encoding/internal/size_estimate.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace flutter {
namespace internal {
namespace {

// Custom values are written by an extension; most records are about this
// size.
constexpr uint64_t kCustomSizeGuess = 256;
// What sizing may look at: long lists and maps are sized from their first
// elements, and a value beyond the budget counts as this many bytes.
constexpr size_t kSampledElements = 16;
constexpr int kEstimateBudget = 256;
constexpr uint64_t kUnvisitedSizeGuess = 16;
// Elements left unvisited are guessed at the visited ones' average, but at
// most this many bytes each: scaling the sample up whole let nested lists
// multiply one another's guesses far beyond any real size (a few kilobytes
// of message asked for tens of gigabytes). So the guess stays within about
// the memory the value itself holds.
constexpr uint64_t kLargestElementGuess = 64;

uint64_t LengthFieldSize(uint64_t length) {
  return length < 254 ? 1 : length <= 0xFFFF ? 3 : 5;
}

template <typename T>
uint64_t TypedListSize(const EncodableValue::Storage& held) {
  const uint64_t count = std::get_if<std::vector<T>>(&held)->size();
  // With the most padding the elements can need.
  return 1 + LengthFieldSize(count) + sizeof(T) - 1 + count * sizeof(T);
}

// `sampled` bytes for the first `visited` of `count` elements, and a guess
// for the rest with an eighth to spare.
uint64_t Extrapolate(uint64_t sampled, size_t visited, size_t count) {
  const uint64_t average =
      visited == 0 ? kUnvisitedSizeGuess : sampled / visited;
  const uint64_t guess = std::min(average, kLargestElementGuess);
  const uint64_t rest = (count - visited) * guess;
  return sampled + rest + rest / 8;
}

// Whether sizing may look at one more element of a collection.
bool MaySample(size_t visited, int budget) {
  return visited < kSampledElements && budget > 0;
}

uint64_t Estimate(const EncodableValue& value, int* budget) {
  if (--*budget < 0) {
    return kUnvisitedSizeGuess;
  }
  const EncodableValue::Storage& held = value.storage();
  switch (value.Kind()) {
    case ValueKind::Null:
    case ValueKind::Bool:
      return 1;
    case ValueKind::Int32:
      return 5;
    case ValueKind::Int64:
    case ValueKind::Float64:
      return 16;
    case ValueKind::String: {
      const uint64_t length = std::get_if<std::string>(&held)->size();
      return 1 + LengthFieldSize(length) + length;
    }
    case ValueKind::ByteList:
      return TypedListSize<uint8_t>(held);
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
      uint64_t sampled = 0;
      size_t visited = 0;
      for (; visited < list.size() && MaySample(visited, *budget); ++visited) {
        sampled += Estimate(list[visited], budget);
      }
      return 1 + LengthFieldSize(list.size()) +
             Extrapolate(sampled, visited, list.size());
    }
    case ValueKind::Map: {
      const ValueMap& map = *std::get_if<ValueMap>(&held);
      uint64_t sampled = 0;
      size_t visited = 0;
      for (auto entry = map.begin();
           entry != map.end() && MaySample(visited, *budget);
           ++entry, ++visited) {
        sampled +=
            Estimate(entry->first, budget) + Estimate(entry->second, budget);
      }
      return 1 + LengthFieldSize(map.size()) +
             Extrapolate(sampled, visited, map.size());
    }
    case ValueKind::Custom:
      return kCustomSizeGuess;
  }
  return 0;
}

}  // namespace

uint64_t EncodedSizeEstimate(const EncodableValue& value) {
  int budget = kEstimateBudget;
  return Estimate(value, &budget);
}

}  // namespace internal
}  // namespace flutter
