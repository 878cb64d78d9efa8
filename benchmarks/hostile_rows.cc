// Messages built to make the decoder work hard, through the bridge's codec.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/hostile_messages.h"
#include "benchmarks/perf_harness.h"
#include "benchmarks/perf_rows.h"
#include "benchmarks/shared_workloads.h"
#include "encoding/standard_codec.h"
#include "firebase_bridge/host_api.h"

namespace vellmaris::perf {
namespace {

using flutter::StandardMessageCodec;

// Hostile messages against a plain Int32 list of the same size, through the
// bridge's codec: the ratio is the one of time per byte. The codec's capped
// reports go to the null device.
struct HostileFamily {
  const char* workload;
  size_t size;
  vellmaris::benchmarks::Bytes (*make)(size_t size);
  double goal;
};

// Every family within 50 times the plain list's time per byte; a long list
// of nulls, whose decoded value is 56 times the message, within 20.
constexpr HostileFamily kHostileFamilies[] = {
    {"decode 64 KiB of unknown type bytes", 64 * kKibibyte,
     vellmaris::benchmarks::UnknownTypesMessage, 50},
    {"decode 64 KiB of Float64Lists declaring 2^32-1 elements", 64 * kKibibyte,
     vellmaris::benchmarks::HugeFloat64ListsMessage, 50},
    {"decode a 64 KiB list of nulls", 64 * kKibibyte,
     vellmaris::benchmarks::NullsMessage, 50},
    {"decode a 2 MiB list of nulls", 2 * kMebibyte,
     vellmaris::benchmarks::NullsMessage, 20},
};

constexpr char kPlainListBaseline[] = "a plain Int32 list of the same size";

// Measured, with its messages built, only when the row is selected: under
// Wine the messages would otherwise change the heap every other row starts
// on.
void HostileRow(const HostileFamily& family, const Options& options,
                uint64_t* sink) {
  if (!Selected(options,
                std::string(family.workload) + " / " + kPlainListBaseline)) {
    return;
  }
  const StandardMessageCodec& bridge = firebase_core_windows::BridgeCodec();
  auto hostile =
      std::make_shared<const std::vector<uint8_t>>(family.make(family.size));
  auto plain = std::make_shared<const std::vector<uint8_t>>(
      vellmaris::benchmarks::Int32ListMessage(family.size));
  RedirectedStream quiet(stderr, kNullDevice);
  MeasureRow({family.workload, kPlainListBaseline, family.goal,
              CodecDecode(bridge, hostile), CodecDecode(bridge, plain)},
             options, sink);
}

// Decoding stays as cheap per byte for a long list of nulls as for a short
// one: a 4 MiB list against 64 lists of 64 KiB, decoded one after another.
// A decoded null is 56 bytes, so the long list's value is 224 MiB.
void NullsPerByteRow(const Options& options, uint64_t* sink) {
  const char* workload = "decode a 4 MiB list of nulls";
  const char* baseline = "64 lists of nulls of 64 KiB (as many bytes)";
  if (!Selected(options, std::string(workload) + " / " + baseline)) {
    return;
  }
  const StandardMessageCodec& bridge = firebase_core_windows::BridgeCodec();
  auto long_list = std::make_shared<const std::vector<uint8_t>>(
      vellmaris::benchmarks::NullsMessage(4 * kMebibyte));
  auto short_list = std::make_shared<const std::vector<uint8_t>>(
      vellmaris::benchmarks::NullsMessage(64 * kKibibyte));
  const Operation decode_short = CodecDecode(bridge, short_list);
  MeasureRow({workload, baseline, 3.0, CodecDecode(bridge, long_list),
              [decode_short]() -> uint64_t {
                uint64_t kinds = 0;
                for (int i = 0; i < 64; ++i) {
                  kinds += decode_short();
                }
                return kinds;
              }},
             options, sink);
}

}  // namespace

void AddHostileRows(const Options& options, uint64_t* sink, RowRunners* rows) {
  for (const HostileFamily& family : kHostileFamilies) {
    rows->push_back(
        [&family, &options, sink] { HostileRow(family, options, sink); });
  }
  rows->push_back([&options, sink] { NullsPerByteRow(options, sink); });
}

}  // namespace vellmaris::perf
