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
#include <map>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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
void operator delete[](void* block, size_t) noexcept {
  operator delete(block);
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kTargetSize = size_t{64} * 1024;
constexpr size_t kMiB = size_t{1024} * 1024;

void Append(Bytes* bytes, std::initializer_list<uint8_t> more) {
  bytes->insert(bytes->end(), more);
}

void AppendCount(Bytes* bytes, uint32_t count) {
  Append(
      bytes,
      {0xFF, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
       static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)});
}

void AppendInt32(Bytes* bytes, uint32_t value) {
  Append(
      bytes,
      {0x03, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
       static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

// A list of Int32 values: the plain message.
Bytes FlatList() {
  const uint32_t count = kTargetSize / 5;
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    AppendInt32(&bytes, i);
  }
  return bytes;
}

// A map whose keys are lists nested 64 deep around distinct numbers: every
// key comparison walks all the levels.
Bytes DeepKeys() {
  const uint32_t count = kTargetSize / (64 * 2 + 6);
  Bytes bytes = {0x0D};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    for (int level = 0; level < 64; ++level) {
      Append(&bytes, {0x0C, 0x01});
    }
    AppendInt32(&bytes, count - i);
    Append(&bytes, {0x00});
  }
  return bytes;
}

// The 174-byte message that once took hours, as many times as fit.
Bytes Reproducers() {
  Bytes one = {0x0D, 0x02};
  for (int key = 0; key < 2; ++key) {
    for (int level = 0; level < 40; ++level) {
      Append(&one, {0x0C, 0x01});
    }
    AppendInt32(&one, 0);
    Append(&one, {0x00});
  }
  const uint32_t count = kTargetSize / one.size();
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// A map whose string keys share a long prefix and differ at the end.
Bytes LongCommonPrefixKeys() {
  const uint32_t count = 64;
  const uint32_t length = kTargetSize / count - 10;
  Bytes bytes = {0x0D};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    Append(&bytes, {0x07});
    AppendCount(&bytes, length);
    bytes.insert(bytes.end(), length - 1, 'k');
    bytes.push_back(static_cast<uint8_t>(i));
    Append(&bytes, {0x00});
  }
  return bytes;
}

// Response records nested in each other's constants as deep as the decoder
// goes, with the bulk of the message at the bottom.
Bytes NestedResponses() {
  const int depth = 160;
  Bytes options = {0x81, 0x0C, 0x0E};
  for (int field = 0; field < 14; ++field) {
    if (field < 4) {
      Append(&options, {0x07, 0x01, 'x'});
    } else {
      Append(&options, {0x00});
    }
  }
  Bytes bytes;
  for (int level = 0; level < depth; ++level) {
    Append(&bytes, {0x82, 0x0C, 0x04, 0x07, 0x01, 'r'});
    bytes.insert(bytes.end(), options.begin(), options.end());
    Append(&bytes, {0x00, 0x0D, 0x01, 0x07, 0x01, 'c'});
  }
  const uint32_t length = static_cast<uint32_t>(kTargetSize - bytes.size());
  Append(&bytes, {0x08});
  AppendCount(&bytes, length);
  bytes.insert(bytes.end(), length, 0xAB);
  return bytes;
}

// A list that declares as many elements as the message has bytes, of a
// kind that uses the bytes up early: every element after that is an
// invalid read.
Bytes InvalidReads() {
  const uint32_t count = kTargetSize - 6;
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  bytes.insert(bytes.end(), count, 0x06);
  return bytes;
}

// A list of as many elements as the message has bytes, each a type byte the
// codec does not know: every element is reported and read as null.
Bytes UnknownTypes() {
  const uint32_t count = kTargetSize - 6;
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  bytes.insert(bytes.end(), count, 0x2A);
  return bytes;
}

// A list of Float64Lists that each declare 2^32-1 elements: the first fails
// its read, and the bytes after it are read as elements of unknown types.
Bytes HugeFloat64Lists() {
  const Bytes one = {0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  const uint32_t count = kTargetSize / one.size();
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// A list of nulls: the smallest element there is, one byte each, and every
// one a decoded value.
Bytes Nulls(size_t size) {
  const auto count = static_cast<uint32_t>(size - 6);
  Bytes bytes = {0x0C};
  AppendCount(&bytes, count);
  bytes.insert(bytes.end(), count, 0x00);
  return bytes;
}

const std::map<std::string, Bytes (*)()>& Families() {
  static const std::map<std::string, Bytes (*)()> families = {
      {"flat_list", FlatList},
      {"deep_keys", DeepKeys},
      {"reproducers", Reproducers},
      {"long_common_prefix_keys", LongCommonPrefixKeys},
      {"nested_responses", NestedResponses},
      {"invalid_reads", InvalidReads},
      {"unknown_types", UnknownTypes},
      {"huge_float64_lists", HugeFloat64Lists},
      {"nulls_64k", [] { return Nulls(kTargetSize); }},
      {"nulls_1m", [] { return Nulls(kMiB); }},
      {"nulls_2m", [] { return Nulls(2 * kMiB); }},
      {"nulls_4m", [] { return Nulls(4 * kMiB); }},
  };
  return families;
}

void BM_DecodeHostile(benchmark::State& state, Bytes (*make)()) {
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
double PeakBytesPerByte(Bytes (*make)()) {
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
