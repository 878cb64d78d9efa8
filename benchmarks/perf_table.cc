// perf_table [--samples=N] [--batch-ms=M] [--only=TEXT]
//
// Prints the performance table: each workload against its floor (memcpy,
// allocation + memcpy) or against msgpack-c, the two contenders timed in
// alternating batches in this one process, so that whatever noise the
// machine makes hits both alike. A row shows the median ratio (ours /
// baseline) of its samples first, then their range, the goal and the median
// times. Only the ratios mean anything on a shared machine.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <msgpack.hpp>

#ifdef _WIN32
#include "base/win32.h"
#endif

#include "benchmarks/hostile_messages.h"
#include "benchmarks/perf_harness.h"
#include "benchmarks/startup.h"
#include "embedding/engine_c_api.h"
#include "encoding/standard_codec.h"
#include "engine_standin/standin_testing.h"
#include "firebase_app/app.h"
#include "firebase_app/internal/app_index.h"
#include "firebase_app/log.h"
#include "firebase_app/testing/colliding_names.h"
#include "firebase_bridge/bridge_serializer.h"
#include "firebase_bridge/core_plugin.h"
#include "firebase_bridge/entry_points.h"
#include "firebase_bridge/host_api.h"
#include "firebase_bridge/records.h"
#include "heartbeat/heartbeat_file_store.h"

namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::StandardMessageCodec;
using flutter::ValueList;
using flutter::ValueMap;
using vellmaris::perf::Clock;
using vellmaris::perf::Format;
using vellmaris::perf::kKibibyte;
using vellmaris::perf::kMebibyte;
using vellmaris::perf::kNullDevice;
using vellmaris::perf::MeasureRow;
using vellmaris::perf::MeasureRowWithAllocations;
using vellmaris::perf::Median;
using vellmaris::perf::Operation;
using vellmaris::perf::Options;
using vellmaris::perf::Padded;
using vellmaris::perf::PrintHeader;
using vellmaris::perf::PrintLine;
using vellmaris::perf::PrintRow;
using vellmaris::perf::RatioColumns;
using vellmaris::perf::RedirectedStream;
using vellmaris::perf::Row;
using vellmaris::perf::Selected;
using vellmaris::perf::SizeText;
using vellmaris::perf::ThreadNanoseconds;
using vellmaris::perf::TimeBatch;
using vellmaris::perf::TimeText;

// ---------------------------------------------------------------------------
// Workloads.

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
    std::snprintf(key, sizeof(key), "key-%04d", static_cast<int>(i));
    map.emplace(key, i);
  }
  return map;
}

// The initializeApp request: the app name and the fourteen option fields
// (four required, database URL and storage bucket present, the rest absent).
using MsgpackRequest =
    std::tuple<std::string, std::vector<std::optional<std::string>>>;

// The required four fields and two optional ones, as a typical call sends
// them; or every field of the record.
MsgpackRequest RequestFields(bool every_field = false) {
  std::vector<std::optional<std::string>> fields(
      firebase_core_windows::CoreFirebaseOptions::kListSize);
  fields[0] = "AIzaSyD-benchmark-api-key-0123456789";
  fields[1] = "1:123456789012:web:0123456789abcdef";
  fields[2] = "123456789012";
  fields[3] = "vellmaris-benchmark";
  fields[5] = "https://vellmaris-benchmark.firebaseio.com";
  fields[6] = "vellmaris-benchmark.appspot.com";
  if (every_field) {
    for (size_t position = 4; position < fields.size(); ++position) {
      if (!fields[position]) {
        fields[position] =
            "vellmaris-benchmark-field-" + std::to_string(position);
      }
    }
  }
  return {"vellmaris-benchmark-app", fields};
}

EncodableValue RequestValue(bool every_field = false) {
  const auto& [name, fields] = RequestFields(every_field);
  firebase_core_windows::CoreFirebaseOptions options(*fields[0], *fields[1],
                                                     *fields[2], *fields[3]);
  for (size_t position = 4; position < fields.size(); ++position) {
    options.set_optional_field(position, fields[position]);
  }
  return EncodableValue(
      ValueList{EncodableValue(name), CustomValue(std::move(options))});
}

template <typename T>
msgpack::sbuffer MsgpackBytes(const T& value) {
  msgpack::sbuffer buffer;
  msgpack::pack(buffer, value);
  return buffer;
}

template <typename T>
Operation MsgpackDecode(std::shared_ptr<const msgpack::sbuffer> bytes) {
  return [bytes = std::move(bytes)]() -> uint64_t {
    msgpack::object_handle handle =
        msgpack::unpack(bytes->data(), bytes->size());
    T decoded = handle.get().as<T>();
    return static_cast<uint64_t>(decoded.size());
  };
}

template <typename T>
Operation MsgpackEncode(std::shared_ptr<const T> value) {
  return [value = std::move(value)]() -> uint64_t {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, *value);
    return buffer.size();
  };
}

Operation CodecDecode(const StandardMessageCodec& codec,
                      std::shared_ptr<const std::vector<uint8_t>> bytes) {
  return [codec = &codec, bytes = std::move(bytes)]() -> uint64_t {
    std::unique_ptr<EncodableValue> value =
        codec->Decode(bytes->data(), bytes->size());
    return static_cast<uint64_t>(value->Kind());
  };
}

Operation CodecEncode(const StandardMessageCodec& codec,
                      std::shared_ptr<const EncodableValue> value) {
  return [codec = &codec, value = std::move(value)]() -> uint64_t {
    return codec->Encode(*value)->size();
  };
}

// A buffer of `size` uninitialised bytes, as `new uint8_t[size]` gives.
struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};
using RawBuffer = std::unique_ptr<uint8_t, FreeDeleter>;
RawBuffer AllocateRaw(size_t size) {
  return RawBuffer(static_cast<uint8_t*>(std::malloc(size)));
}

Operation NewAndCopy(std::shared_ptr<const std::vector<uint8_t>> source,
                     size_t offset, size_t size) {
  return [source = std::move(source), offset, size]() -> uint64_t {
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
  auto doubles_bytes =
      std::shared_ptr<const std::vector<uint8_t>>(standard.Encode(*doubles));
  // The payload follows the type byte, the 5-byte count and 2 padding bytes.
  const size_t payload_offset = doubles_bytes->size() - kMebibyte;
  auto source = std::make_shared<const std::vector<uint8_t>>(kMebibyte, 7);
#ifdef _WIN32
  // A fresh 1 MiB allocation costs about a millisecond under Wine and
  // dominates both sides: the floor allocates too.
  rows.push_back({"encode 1 MiB Float64List", "new buffer + memcpy of 1 MiB",
                  1.15, CodecEncode(standard, doubles),
                  NewAndCopy(source, 0, kMebibyte)});
#else
  auto target = std::make_shared<std::vector<uint8_t>>(kMebibyte);
  rows.push_back({"encode 1 MiB Float64List", "memcpy of 1 MiB", 1.15,
                  CodecEncode(standard, doubles), [source, target] {
                    std::memcpy(target->data(), source->data(), kMebibyte);
                    return uint64_t{(*target)[kMebibyte - 1]};
                  }});
#endif
  rows.push_back({"decode 1 MiB Float64List", "new buffer + memcpy", 1.15,
                  CodecDecode(standard, doubles_bytes),
                  NewAndCopy(doubles_bytes, payload_offset, kMebibyte)});

  // 10,000 strings.
  const std::vector<std::string> strings = Strings();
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
  auto request_bytes = std::shared_ptr<const std::vector<uint8_t>>(
      bridge.Encode(*request_value));
  const MsgpackRequest request_fields = RequestFields();
  auto request_msgpack =
      std::make_shared<const msgpack::sbuffer>(MsgpackBytes(request_fields));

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
                    auto bytes = std::make_unique<std::vector<uint8_t>>(
                        first, first + packed.size());
                    return bytes->size();
                  }});
  rows.push_back(
      {"encode: initializeApp request, into a buffer of the caller's",
       "msgpack-c pack, the same", 1.0,
       [request_value]() -> uint64_t {
         std::vector<uint8_t> bytes;
         flutter::ByteBufferStreamWriter writer(&bytes);
         firebase_core_windows::PigeonInternalCodecSerializer::SharedInstance()
             .WriteValue(*request_value, &writer);
         return bytes.size();
       },
       MsgpackEncode(request_fields_value)});
  return rows;
}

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

// The application side's view of the bridge: a headless engine of the
// stand-in with only the bridge registered.
class BridgeHost {
 public:
  BridgeHost() {
    // The transcript (the registrar line) is not part of the table.
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    engine_ = flutter_standin::CreateHeadlessEngine({});
    FirebaseCorePluginCApiRegisterWithRegistrar(
        FlutterDesktopEngineGetPluginRegistrar(engine_,
                                               "FirebaseCorePluginCApi"));
  }
  ~BridgeHost() { FlutterDesktopEngineDestroy(engine_); }
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  // Sends the request as the application side does and returns the reply.
  std::vector<uint8_t> Call(const std::string& channel,
                            std::vector<uint8_t> request) {
    const uint64_t delivery = flutter_standin::SendFromApplication(
        engine_, channel, std::move(request));
    std::vector<uint8_t> answer;
    flutter_standin::OutcomeOf(engine_, delivery, &answer);
    return answer;
  }

 private:
  FlutterDesktopEngineRef engine_ = nullptr;
};

// The bridge without an engine: its channel handlers installed on a
// messenger that calls them straight away, so that a call costs only the
// product's own layers (channel, bridge, app core).
class DirectBridge final : public flutter::BinaryMessenger {
 public:
  DirectBridge() {
    firebase_core_windows::FirebaseCoreHostApi::InstallHandlers(this, &plugin_);
  }
  ~DirectBridge() override {
    firebase_core_windows::FirebaseCoreHostApi::InstallHandlers(this, nullptr);
  }
  DirectBridge(const DirectBridge&) = delete;
  DirectBridge& operator=(const DirectBridge&) = delete;

  void Send(const std::string&, const uint8_t*, size_t,
            flutter::ReplyCallback) const override {}
  void SetChannelHandler(const std::string& channel,
                         flutter::ChannelHandler handler) override {
    handlers_[channel] = std::move(handler);
  }

  // The handler of `channel`, found once, as the engine finds it.
  const flutter::ChannelHandler& HandlerOf(const std::string& channel) const {
    return handlers_.at(channel);
  }

 private:
  firebase_core_windows::FirebaseCorePlugin plugin_;
  std::map<std::string, flutter::ChannelHandler> handlers_;
};

// Hands the answer's bytes to whoever asked, as long as the call lasts.
using ReplyBytes = std::function<void(const uint8_t* bytes, size_t count)>;
// Delivers request bytes to the bridge and its answer to `answered`.
using BytesCall = std::function<void(std::vector<uint8_t> request,
                                     const ReplyBytes& answered)>;

// The round trip through `call` against the codec's share of it: both sides
// encode the request and decode the reply as the application does, and the
// codec-only side decodes the request and encodes the reply as the bridge
// does. The first call creates the app; every later one finds it, and logs
// at Error that the options stay as they were. Only the threshold check of
// that line is part of the measured work.
Row InitializeAppRow(std::string workload, double goal, BytesCall call) {
  const StandardMessageCodec* bridge = &firebase_core_windows::BridgeCodec();
  auto request = std::make_shared<const EncodableValue>(RequestValue());
  std::shared_ptr<const EncodableValue> reply;
  call(*bridge->Encode(*request),
       [&reply, bridge](const uint8_t* bytes, size_t count) {
         reply = bridge->Decode(bytes, count);
       });
  firebase::SetLogLevel(firebase::kLogLevelAssert);
  Operation round_trip = [call = std::move(call), request,
                          bridge]() -> uint64_t {
    uint64_t kind = 0;
    call(std::move(*bridge->Encode(*request)),
         [&kind, bridge](const uint8_t* bytes, size_t count) {
           kind = static_cast<uint64_t>(bridge->Decode(bytes, count)->Kind());
         });
    return kind;
  };
  Operation codec_only = [request, reply, bridge]() -> uint64_t {
    std::unique_ptr<std::vector<uint8_t>> request_bytes =
        bridge->Encode(*request);
    uint64_t kinds = static_cast<uint64_t>(
        bridge->Decode(request_bytes->data(), request_bytes->size())->Kind());
    std::unique_ptr<std::vector<uint8_t>> reply_bytes = bridge->Encode(*reply);
    return kinds + static_cast<uint64_t>(
                       bridge->Decode(reply_bytes->data(), reply_bytes->size())
                           ->Kind());
  };
  return {std::move(workload), "codec-only encode+decode of request and reply",
          goal, std::move(round_trip), std::move(codec_only)};
}

Row RoundTripRow(std::shared_ptr<BridgeHost> host) {
#ifdef _WIN32
  const double goal = 3.0;
#else
  const double goal = 1.5;
#endif
  // Named once, as the application side holds its channels' names.
  const std::string channel = firebase_core_windows::kInitializeAppChannel;
  return InitializeAppRow(
      "full initializeApp round trip (channel -> bridge -> reply)", goal,
      [host = std::move(host), channel](std::vector<uint8_t> request,
                                        const ReplyBytes& answered) {
        const std::vector<uint8_t> answer =
            host->Call(channel, std::move(request));
        answered(answer.data(), answer.size());
      });
}

// The product's share of the round trip: the same call without the engine
// stand-in and the messenger that reaches it, the reply's bytes decoded
// where the channel hands them over.
Row ProductShareRow(std::shared_ptr<DirectBridge> direct) {
  const flutter::ChannelHandler* handler =
      &direct->HandlerOf(firebase_core_windows::kInitializeAppChannel);
  return InitializeAppRow(
      "initializeApp, channel + bridge + app core only (no engine)", 1.3,
      [direct = std::move(direct), handler](std::vector<uint8_t> request,
                                            const ReplyBytes& answered) {
        (*handler)(request.data(), request.size(),
                   [&answered](const uint8_t* bytes, size_t count) {
                     answered(bytes, count);
                   });
      });
}

// A row of the bundle against the bare window: `samples` pairs of
// `measure` (a figure of the launched program, 0 when it failed),
// alternating which of the two goes first. With `warm_up` each is measured
// once first and that figure dropped.
struct BundleRow {
  const char* text;
  double goal;
  bool warm_up;
  std::function<double(vellmaris_bench::StartupTarget)> measure;
  const char* failure;  // says why a figure is missing
  std::string (*figure_text)(double);
};

void MeasureBundleRow(const BundleRow& row, const Options& options) {
  if (!Selected(options, row.text)) {
    return;
  }
  const std::string goal_columns =
      Padded("  -    -           " + Format("<= %-5.2f ", row.goal), 28);
  if (!vellmaris_bench::StartupMeasurable()) {
    PrintLine(Padded(goal_columns, 36) + row.text + " (Windows build only)");
    return;
  }
  if (row.warm_up) {
    row.measure(vellmaris_bench::StartupTarget::kBundle);
    row.measure(vellmaris_bench::StartupTarget::kBareWindow);
  }
  std::vector<double> ratios;
  std::vector<double> bundle_figures;
  std::vector<double> bare_figures;
  for (int sample = 0; sample < options.samples; ++sample) {
    const bool bundle_first = sample % 2 == 0;
    double bundle = 0;
    double bare = 0;
    for (const bool bundle_turn : {bundle_first, !bundle_first}) {
      (bundle_turn ? bundle : bare) = row.measure(
          bundle_turn ? vellmaris_bench::StartupTarget::kBundle
                      : vellmaris_bench::StartupTarget::kBareWindow);
    }
    if (bundle <= 0 || bare <= 0) {
      PrintLine(goal_columns + row.text + " (" +
                (bundle <= 0 ? "the bundle " : "the bare window ") +
                row.failure + ")");
      return;
    }
    ratios.push_back(bundle / bare);
    bundle_figures.push_back(bundle);
    bare_figures.push_back(bare);
  }
  PrintLine(RatioColumns(row.text, row.goal, ratios) +
            row.figure_text(Median(bundle_figures)) + " " +
            row.figure_text(Median(bare_figures)));
}

// Warm: the first start of each pays for the disk cache and Wine's own
// set-up.
void StartupRow(const Options& options) {
  MeasureBundleRow(
      {"bundle: process creation -> first frame / bare Win32 window, same way",
       1.1, /*warm_up=*/true, vellmaris_bench::LaunchToFirstFrame,
       "did not show its window",
       [](double milliseconds) { return TimeText(milliseconds * 1e6); }},
      options);
}

// The private memory of each at its first frame (under Wine: resident
// anonymous memory), launched as the start-up row launches them but kept
// open until measured.
void MemoryRow(const Options& options) {
  MeasureBundleRow(
      {"bundle: private memory at first frame / bare Win32 window, same way",
       1.2, /*warm_up=*/false,
       [](vellmaris_bench::StartupTarget target) {
         return static_cast<double>(
             vellmaris_bench::PrivateBytesAtFirstFrame(target));
       },
       "could not be measured", SizeText},
      options);
}

// A distinct app name made only of "registry" and characters that heartbeat
// file names drop, so that every app of the row shares one heartbeat file
// and the row times the registry rather than the creation of files.
std::string SharedFileAppName(int number) {
  constexpr const char* kDropped = firebase::heartbeat::kRemovedKeyCharacters;
  constexpr int kBase = sizeof(firebase::heartbeat::kRemovedKeyCharacters) - 1;
  std::string name = "registry";
  do {
    name.push_back(kDropped[number % kBase]);
    number /= kBase;
  } while (number > 0);
  return name;
}

// Creating an app costs the same however many exist: the creations of the
// first and the last apps of 5,000 compared, in blocks of 100 (the first
// block against the last, the second against the one before, ...). Thread
// time natively: each creation starts a worker whose pass competes for the
// processors.
void RegistryRow(const Options& options) {
  const char* text = "create an app, 4,300-5,000 registered / 0-700 registered";
  if (!Selected(options, text)) {
    return;
  }
#ifdef _WIN32
  // Each app keeps a worker thread, and under Wine each thread holds pipes
  // to the server: thousands of them run out of file descriptors.
  PrintLine(Padded("  -    -           <= 1.75  ", 36) + text +
            " (native build only)");
  return;
#endif
  constexpr int kApps = 5000;
  constexpr int kBlock = 100;
  const int blocks = std::min(options.samples, kApps / kBlock / 2);
  firebase::AppOptions app_options;
  app_options.set_app_id("1:1:desktop:1");
  app_options.set_api_key("key");
  app_options.set_project_id("project");
  app_options.set_package_name("bench");
  std::vector<double> times;
  times.reserve(kApps);
  for (int i = 0; i < kApps; ++i) {
    const std::string name = SharedFileAppName(i);
    const double start = ThreadNanoseconds();
    firebase::App* app = firebase::App::Create(app_options, name.c_str());
    const double took = ThreadNanoseconds() - start;
    if (app == nullptr) {
      PrintLine(std::string("  -    -           <= 1.75  ") + text +
                " (an app could not be created)");
      return;
    }
    times.push_back(took);
  }
  std::vector<double> ratios;
  std::vector<double> many_times;
  std::vector<double> few_times;
  for (int block = 0; block < blocks; ++block) {
    const auto few_start = times.begin() + std::ptrdiff_t{block} * kBlock;
    const auto many_start = times.end() - std::ptrdiff_t{block + 1} * kBlock;
    const double few = Median({few_start, few_start + kBlock});
    const double many = Median({many_start, many_start + kBlock});
    ratios.push_back(many / few);
    many_times.push_back(many);
    few_times.push_back(few);
  }
  PrintRow(text, 1.75, ratios, Median(many_times), Median(few_times));
}

// Log lines at Error, the threshold at Info, standard output to a temporary
// file meanwhile, so that the table stays readable; all put back after.
class LoggingToTemporaryFile {
 public:
  LoggingToTemporaryFile()
      : path_(std::filesystem::temp_directory_path() /
              "vellmaris_perf_table_log.txt"),
        redirected_(stdout, path_.string()),
        level_(firebase::GetLogLevel()) {
    firebase::SetLogLevel(firebase::kLogLevelInfo);
  }
  ~LoggingToTemporaryFile() {
    firebase::SetLogLevel(level_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  LoggingToTemporaryFile(const LoggingToTemporaryFile&) = delete;
  LoggingToTemporaryFile& operator=(const LoggingToTemporaryFile&) = delete;

  bool active() const { return redirected_.active(); }

  // The line the app core logs for every initializeApp of an existing app.
  static void LogLine() {
    firebase::LogError("App %s already created, options will not be applied.",
                       "__FIRAPP_DEFAULT");
  }

 private:
  std::filesystem::path path_;
  RedirectedStream redirected_;
  firebase::LogLevel level_;
};

// App names built against the standard library's hash against ordinary
// names, as many of each: adding them all to a fresh index of the app
// registry, then finding each. The built names agree in the low 20 bits of
// their standard hash, enough for every table of up to 2^20 slots.
struct IndexedName {
  std::string text;
  const char* name() const { return text.c_str(); }
};

Operation IndexAndFindAll(std::shared_ptr<std::vector<IndexedName>> entries) {
  return [entries = std::move(entries)]() -> uint64_t {
    firebase::internal::NameIndex<IndexedName> index;
    for (IndexedName& entry : *entries) {
      index.Add(&entry);
    }
    uint64_t found = 0;
    for (const IndexedName& entry : *entries) {
      found += index.Find(entry.text) == &entry ? 1 : 0;
    }
    return found;
  };
}

std::shared_ptr<std::vector<IndexedName>> IndexedNames(
    const std::vector<std::string>& names) {
  auto entries = std::make_shared<std::vector<IndexedName>>();
  entries->reserve(names.size());
  for (const std::string& name : names) {
    entries->push_back({name});
  }
  return entries;
}

void CollidingNamesRow(size_t count, const char* workload,
                       const Options& options, uint64_t* sink) {
  const char* baseline = "as many ordinary names";
  if (!Selected(options, std::string(workload) + " / " + baseline)) {
    return;
  }
  const std::vector<std::string> colliding =
      firebase::testing::NamesCollidingUnderStdHash(count, 20);
  if (colliding.empty()) {
    PrintLine(Padded("  -    -           <= 2.00  ", 36) + workload +
              " (this standard library hashes strings differently)");
    return;
  }
  MeasureRow(
      {workload, baseline, 2.0, IndexAndFindAll(IndexedNames(colliding)),
       IndexAndFindAll(IndexedNames(firebase::testing::OrdinaryNames(count)))},
      options, sink);
}

// A log line that passes the threshold, through the platform sink to both
// its outputs, against a fixed budget.
void LogLineRow(const Options& options, uint64_t* sink) {
  const char* text =
      "log a line: standard output (a file) + debugger output / 50 us budget";
  if (!Selected(options, text)) {
    return;
  }
  constexpr double kBudgetNanoseconds = 50000;
  std::vector<double> times;
  {
    LoggingToTemporaryFile logging;
    if (!logging.active()) {
      PrintLine(std::string("  -    -           <= 1.00  ") + text +
                " (no temporary file)");
      return;
    }
    const Operation log_line = [] {
      LoggingToTemporaryFile::LogLine();
      return uint64_t{1};
    };
    times.reserve(static_cast<size_t>(options.samples));
    for (int sample = 0; sample < options.samples; ++sample) {
      times.push_back(TimeBatch(log_line, 200, sink).wall);
    }
  }
  std::vector<double> ratios;
  ratios.reserve(times.size());
  for (double time : times) {
    ratios.push_back(time / kBudgetNanoseconds);
  }
  PrintRow(text, 1.0, ratios, Median(times), kBudgetNanoseconds);
}

// The calling thread's processor time. Under Wine it ticks in steps of
// 10 ms, so the batches timed with it last hundreds of milliseconds.
double ThreadProcessorNanoseconds() {
#ifdef _WIN32
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) ==
      0) {
    return 0;
  }
  const auto ticks = [](const FILETIME& time) {
    return static_cast<double>((uint64_t{time.dwHighDateTime} << 32) |
                               time.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 100;
#else
  return ThreadNanoseconds();
#endif
}

// Per line, averaged over the threads of one batch.
struct LoggingBatch {
  double processor = 0;    // each thread's processor time
  double thread_wall = 0;  // each thread's wall time
  double wall = 0;         // the batch's wall time over all its lines
};

// `threads` threads, each started before the clock runs, log
// `lines_per_thread` lines each at once.
LoggingBatch LogAtOnce(int threads, int lines_per_thread) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  } gate;
  struct Figures {
    double processor = 0;
    double wall = 0;
    Clock::time_point end;
  };
  std::vector<Figures> figures(static_cast<size_t>(threads));
  std::vector<std::thread> loggers;
  loggers.reserve(figures.size());
  for (Figures& own : figures) {
    loggers.emplace_back([&gate, &own, lines_per_thread] {
      {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.opened.wait(lock, [&gate] { return gate.open; });
      }
      const double processor_start = ThreadProcessorNanoseconds();
      const Clock::time_point start = Clock::now();
      for (int line = 0; line < lines_per_thread; ++line) {
        LoggingToTemporaryFile::LogLine();
      }
      own.end = Clock::now();
      own.processor = ThreadProcessorNanoseconds() - processor_start;
      own.wall =
          std::chrono::duration<double, std::nano>(own.end - start).count();
    });
  }
  const Clock::time_point start = Clock::now();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (std::thread& logger : loggers) {
    logger.join();
  }
  LoggingBatch batch;
  Clock::time_point end = start;
  for (const Figures& own : figures) {
    batch.processor += own.processor / threads / lines_per_thread;
    batch.thread_wall += own.wall / threads / lines_per_thread;
    end = std::max(end, own.end);
  }
  batch.wall = std::chrono::duration<double, std::nano>(end - start).count() /
               (threads * lines_per_thread);
  return batch;
}

// Four threads logging at once against one thread alone, batch for batch
// in turns: what each line costs its thread, and how many lines get out
// in all.
void ContendedLogRows(const Options& options) {
  const std::string cost_text =
      "log a line, 4 threads at once: processor time of each line / one "
      "thread's";
  const std::string throughput_text =
      "log lines, 4 threads at once: wall time per line of all / one thread's";
  if (!Selected(options, cost_text) && !Selected(options, throughput_text)) {
    return;
  }
  constexpr int kThreads = 4;
  std::vector<double> cost_ratios;
  std::vector<double> thread_wall_ratios;
  std::vector<double> throughput_ratios;
  std::vector<double> contended_processor;
  std::vector<double> alone_processor;
  std::vector<double> contended_wall;
  std::vector<double> alone_wall;
  {
    LoggingToTemporaryFile logging;
    if (!logging.active()) {
      PrintLine("  -    -           <= 2.00  " + cost_text +
                " (no temporary file)");
      return;
    }
    // One thread's batch lasts ten of the table's batches.
    constexpr int kProbeLines = 200;
    const double probe_wall = LogAtOnce(1, kProbeLines).wall;
    const int lines_per_thread =
        std::max(kProbeLines,
                 static_cast<int>(10 * options.batch_ms * 1e6 / probe_wall));
    for (int sample = 0; sample < options.samples; ++sample) {
      LoggingBatch alone;
      LoggingBatch contended;
      if (sample % 2 == 0) {
        alone = LogAtOnce(1, lines_per_thread);
        contended = LogAtOnce(kThreads, lines_per_thread);
      } else {
        contended = LogAtOnce(kThreads, lines_per_thread);
        alone = LogAtOnce(1, lines_per_thread);
      }
      cost_ratios.push_back(contended.processor / alone.processor);
      thread_wall_ratios.push_back(contended.thread_wall / alone.thread_wall);
      throughput_ratios.push_back(contended.wall / alone.wall);
      contended_processor.push_back(contended.processor);
      alone_processor.push_back(alone.processor);
      contended_wall.push_back(contended.wall);
      alone_wall.push_back(alone.wall);
    }
  }
  if (Selected(options, cost_text)) {
    // The wall column: how long each thread waited per line.
    PrintRow(cost_text, 2.0, cost_ratios, Median(contended_processor),
             Median(alone_processor), Median(thread_wall_ratios));
  }
  if (Selected(options, throughput_text)) {
    PrintRow(throughput_text, 1.0, throughput_ratios, Median(contended_wall),
             Median(alone_wall));
  }
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--samples=", 0) == 0) {
      options->samples = std::atoi(argument.c_str() + 10);
    } else if (argument.rfind("--batch-ms=", 0) == 0) {
      options->batch_ms = std::atof(argument.c_str() + 11);
    } else if (argument.rfind("--only=", 0) == 0) {
      options->only = argument.substr(7);
    } else if (argument.rfind("--row=", 0) == 0) {
      options->row = std::atoi(argument.c_str() + 6);
    } else if (argument == "--header") {
      options->header_only = true;
    } else if (argument == "--rows") {
      options->count_only = true;
    } else {
      return false;
    }
  }
  return options->samples > 0 && options->batch_ms > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(
        "usage: perf_table [--samples=N] [--batch-ms=M] [--only=TEXT]\n"
        "                  [--row=N | --rows | --header]\n",
        stderr);
    return 2;
  }
  if (options.header_only) {
    PrintHeader();
    return 0;
  }
  uint64_t sink = 0;
  std::vector<std::function<void()>> rows;
  for (Row& row : CodecRows()) {
    rows.push_back([row = std::move(row), &options, &sink] {
      MeasureRow(row, options, &sink);
    });
  }
  rows.push_back([&options, &sink] {
    auto host = std::make_shared<BridgeHost>();
    MeasureRowWithAllocations(RoundTripRow(host), options, &sink);
  });
  rows.push_back([&options, &sink] {
    MeasureRowWithAllocations(ProductShareRow(std::make_shared<DirectBridge>()),
                              options, &sink);
  });
  for (const HostileFamily& family : kHostileFamilies) {
    rows.push_back(
        [&family, &options, &sink] { HostileRow(family, options, &sink); });
  }
  rows.push_back([&options, &sink] { NullsPerByteRow(options, &sink); });
  rows.push_back([&options, &sink] { LogLineRow(options, &sink); });
  rows.push_back([&options] { ContendedLogRows(options); });
  rows.push_back([&options] { RegistryRow(options); });
  for (const auto& [count, workload] :
       {std::pair<size_t, const char*>{
            1000, "index + find 1,000 app names built against std::hash"},
        {10000, "index + find 10,000 app names built against std::hash"},
        {100000, "index + find 100,000 app names built against std::hash"}}) {
    rows.push_back([count = count, workload = workload, &options, &sink] {
      CollidingNamesRow(count, workload, options, &sink);
    });
  }
  rows.push_back([&options] { StartupRow(options); });
  rows.push_back([&options] { MemoryRow(options); });
  if (options.count_only) {
    PrintLine(std::to_string(rows.size()));
    return 0;
  }
  if (options.row >= 0) {
    if (static_cast<size_t>(options.row) >= rows.size()) {
      std::fputs("perf_table: no such row\n", stderr);
      return 2;
    }
    rows[static_cast<size_t>(options.row)]();
    // On standard error, so that the sink is used and the rows of several
    // processes still make one table.
    std::fprintf(stderr, "(check %d)\n", static_cast<int>(sink % 1000));
    return 0;
  }
  PrintHeader();
  for (const std::function<void()>& row : rows) {
    row();
  }
  // Printed so that the sink is used.
  PrintLine("(" + std::to_string(options.samples) + " samples a row; check " +
            std::to_string(sink % 1000) + ")");
  return 0;
}
