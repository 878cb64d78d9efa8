// Encode and decode of typical channel messages, for comparing later changes.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "encoding/standard_codec.h"

namespace flutter {
namespace {

// About the size of a bridge request: a name and fourteen option texts.
EncodableValue BridgeSizedList() {
  // The first four options hold text and the other ten are default-constructed values, and the
  // whole is a two-element list with the name first.
  ValueList options;
  for (int i = 0; i < 14; ++i) {
    options.push_back(i < 4
                          ? EncodableValue("option-value-" + std::to_string(i))
                          : EncodableValue());
  }
  return EncodableValue(
      ValueList{EncodableValue("__FIRAPP_DEFAULT"), EncodableValue(options)});
}

EncodableValue MebibyteTypedList() {
  // 2^17 doubles of 8 bytes each make 1,048,576 bytes of payload, one mebibyte.
  return EncodableValue(std::vector<double>(1 << 17, 1.5));
}

EncodableValue ThousandEntryMap() {
  ValueMap map;
  for (int32_t i = 0; i < 1000; ++i) {
    // A thousand distinct text keys, key-0 to key-999, each mapped to its Int32 index.
    map.emplace(EncodableValue("key-" + std::to_string(i)), EncodableValue(i));
  }
  return EncodableValue(std::move(map));
}

template <EncodableValue (*MakeValue)()>
void BM_Encode(benchmark::State& state) {
  const auto& codec = StandardMessageCodec::InstanceFor();
  const EncodableValue value = MakeValue();
  size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = codec.Encode(value);
    // Sums the encoded sizes over all iterations, so the reported rate is output bytes per second.
    bytes += encoded->size();
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

template <EncodableValue (*MakeValue)()>
void BM_Decode(benchmark::State& state) {
  const auto& codec = StandardMessageCodec::InstanceFor();
  // Encoded once before the loop, so only Decode is timed, and each iteration processes this one
  // size.
  const auto encoded = codec.Encode(MakeValue());
  for (auto _ : state) {
    auto decoded = codec.Decode(encoded->data(), encoded->size());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(encoded->size()));
}

// Each value factory is registered for both directions, giving six benchmarks.
BENCHMARK_TEMPLATE(BM_Encode, BridgeSizedList);
BENCHMARK_TEMPLATE(BM_Decode, BridgeSizedList);
BENCHMARK_TEMPLATE(BM_Encode, MebibyteTypedList);
BENCHMARK_TEMPLATE(BM_Decode, MebibyteTypedList);
BENCHMARK_TEMPLATE(BM_Encode, ThousandEntryMap);
BENCHMARK_TEMPLATE(BM_Decode, ThousandEntryMap);

}  // namespace
}  // namespace flutter

BENCHMARK_MAIN();
