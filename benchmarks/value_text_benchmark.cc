// The value notation on a message whose map keys are maps, nested as deep as
// the codec allows, against a flat message of about the same size: the
// parser and the renderer must cost about the same per byte for both.
// Prints the ratio (nested / flat, CPU time per byte) after the runs.
//   build/native/benchmarks/value_text_benchmark
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchmarks/per_byte.h"
#include "encoding/standard_codec.h"
#include "encoding/text/message_text.h"
#include "encoding/text/value_text.h"

namespace flutter {
namespace {

constexpr int kLevels = StandardCodecSerializer::kMaxNestingDepth - 1;
constexpr int kNumbersPerLevel = 400;

EncodableValue Numbers(int seed) {
  ValueList numbers;
  for (int i = 0; i < kNumbersPerLevel; ++i) {
    numbers.emplace_back(int32_t{seed * kNumbersPerLevel + i});
  }
  return EncodableValue(std::move(numbers));
}

// {{{... {"x": 0}: [...] ...}: [...]}: [...]}: each level's only key is the
// level below.
EncodableValue NestedKeys() {
  ValueMap innermost;
  innermost.emplace(EncodableValue("x"), EncodableValue(0));
  EncodableValue level(std::move(innermost));
  for (int i = 1; i < kLevels; ++i) {
    ValueMap map;
    map.emplace(std::move(level), Numbers(i));
    level = EncodableValue(std::move(map));
  }
  return level;
}

// {"key-0001": [...], "key-0002": [...], ...}: the same numbers, one level.
EncodableValue FlatKeys() {
  ValueMap map;
  for (int i = 1; i < kLevels; ++i) {
    char key[16];
    std::snprintf(key, sizeof(key), "key-%04d", i);
    map.emplace(EncodableValue(key), Numbers(i));
  }
  return EncodableValue(std::move(map));
}

template <EncodableValue (*MakeValue)()>
void BM_Render(benchmark::State& state) {
  const std::vector<uint8_t> bytes = EncodeMessage(MakeValue());
  for (auto _ : state) {
    benchmark::DoNotOptimize(RenderMessage(bytes.data(), bytes.size()));
  }
  vellmaris::benchmarks::CountBytesPerIteration(state, bytes.size());
}

template <EncodableValue (*MakeValue)()>
void BM_Parse(benchmark::State& state) {
  const std::string text = ValueToText(MakeValue());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ValueFromText(text));
  }
  vellmaris::benchmarks::CountBytesPerIteration(state, text.size());
}

BENCHMARK_TEMPLATE(BM_Render, NestedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, FlatKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Parse, NestedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Parse, FlatKeys)->Unit(benchmark::kMillisecond);

void PrintRatio(const vellmaris::benchmarks::PerByteReporter& reporter,
                const std::string& operation) {
  const double nested = reporter.NsPerByte("BM_" + operation + "<NestedKeys>");
  const double flat = reporter.NsPerByte("BM_" + operation + "<FlatKeys>");
  if (nested > 0 && flat > 0) {
    std::printf("%s: nested map keys / flat, CPU time per byte: %.2f\n",
                operation.c_str(), nested / flat);
  }
}

}  // namespace
}  // namespace flutter

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  vellmaris::benchmarks::PerByteReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  flutter::PrintRatio(reporter, "Render");
  flutter::PrintRatio(reporter, "Parse");
  benchmark::Shutdown();
  return 0;
}
