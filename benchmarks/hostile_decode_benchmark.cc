// Decoding messages built to make the decoder work hard, against a plain
// message of about the same size, through the bridge's codec. After the
// benchmarks it prints each family's time per byte as a multiple of the
// plain message's, and the most memory one decode held at once per byte of
// the message: the decode's work and memory must stay a small multiple of
// the message size whatever the bytes are.
//
//   build/native/benchmarks/hostile_decode_benchmark 2>/dev/null
//
// (Standard error takes the codec's reports of invalid reads.)
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchmarks/hostile_messages.h"
#include "benchmarks/per_byte.h"
#include "firebase_bridge/host_api.h"

namespace {

// Every byte the program holds from operator new, and the most it held since
// the last reset: what one decode needs at its peak.
std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

void CountAllocation(void* block) {
  const size_t now = live_bytes += malloc_usable_size(block);
  size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void CountRelease(void* block) {
  if (block != nullptr) {
    live_bytes -= malloc_usable_size(block);
  }
}

}  // namespace

void* operator new(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  CountAllocation(block);
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  CountRelease(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }

namespace {

using vellmaris::benchmarks::Bytes;

constexpr size_t kTargetSize = size_t{64} * 1024;
constexpr size_t kMiB = size_t{1024} * 1024;

const std::map<std::string, std::function<Bytes()>>& Families() {
  using vellmaris::benchmarks::DeepKeysMessage;
  using vellmaris::benchmarks::HugeFloat64ListsMessage;
  using vellmaris::benchmarks::Int32ListMessage;
  using vellmaris::benchmarks::InvalidReadsMessage;
  using vellmaris::benchmarks::LongCommonPrefixKeysMessage;
  using vellmaris::benchmarks::NestedResponsesMessage;
  using vellmaris::benchmarks::NullsMessage;
  using vellmaris::benchmarks::ReproducersMessage;
  using vellmaris::benchmarks::UnknownTypesMessage;
  static const std::map<std::string, std::function<Bytes()>> families = {
      {"flat_list", [] { return Int32ListMessage(kTargetSize); }},
      {"deep_keys", [] { return DeepKeysMessage(kTargetSize); }},
      {"reproducers", [] { return ReproducersMessage(kTargetSize); }},
      {"long_common_prefix_keys",
       [] { return LongCommonPrefixKeysMessage(kTargetSize); }},
      {"nested_responses", [] { return NestedResponsesMessage(kTargetSize); }},
      {"invalid_reads", [] { return InvalidReadsMessage(kTargetSize); }},
      {"unknown_types", [] { return UnknownTypesMessage(kTargetSize); }},
      {"huge_float64_lists",
       [] { return HugeFloat64ListsMessage(kTargetSize); }},
      {"nulls_64k", [] { return NullsMessage(kTargetSize); }},
      {"nulls_1m", [] { return NullsMessage(kMiB); }},
      {"nulls_2m", [] { return NullsMessage(2 * kMiB); }},
      {"nulls_4m", [] { return NullsMessage(4 * kMiB); }},
  };
  return families;
}

void BM_DecodeHostile(benchmark::State& state,
                      const std::function<Bytes()>& make) {
  const auto& codec = firebase_core_windows::BridgeCodec();
  const Bytes message = make();
  for (auto _ : state) {
    auto decoded = codec.Decode(message.data(), message.size());
    benchmark::DoNotOptimize(decoded);
  }
  vellmaris::benchmarks::CountBytesPerIteration(state, message.size());
}

// The most memory one decode of the family's message holds at once, per
// byte of the message.
double PeakBytesPerByte(const std::function<Bytes()>& make) {
  const auto& codec = firebase_core_windows::BridgeCodec();
  const Bytes message = make();
  peak_bytes = live_bytes.load();
  const size_t before = peak_bytes;
  {
    auto decoded = codec.Decode(message.data(), message.size());
    benchmark::DoNotOptimize(decoded);
  }
  return static_cast<double>(peak_bytes - before) /
         static_cast<double>(message.size());
}

// Each family's time per byte as a multiple of the plain message's, and its
// peak memory per byte.
void PrintRatios(const vellmaris::benchmarks::PerByteReporter& reporter) {
  const double flat = reporter.NsPerByte("decode/flat_list");
  if (flat <= 0) {
    return;
  }
  std::printf("%-32s %14s %14s %16s\n", "family", "ns/byte", "x flat_list",
              "peak bytes/byte");
  for (const auto& [name, value] : reporter.all()) {
    const auto family = Families().find(name.substr(name.find('/') + 1));
    const double peak =
        family == Families().end() ? 0 : PeakBytesPerByte(family->second);
    std::printf("%-32s %14.2f %14.2f %16.1f\n", name.c_str(), value,
                value / flat, peak);
  }
  std::printf("(a decoded value is %zu bytes)\n",
              sizeof(flutter::EncodableValue));
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, make] : Families()) {
    benchmark::RegisterBenchmark(("decode/" + name).c_str(), BM_DecodeHostile,
                                 make);
  }
  benchmark::Initialize(&argc, argv);
  vellmaris::benchmarks::PerByteReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  return 0;
}
