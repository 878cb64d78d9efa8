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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <msgpack.hpp>

#ifdef _WIN32
#include <io.h>
#define DUP _dup
#define DUP2 _dup2
#define CLOSE _close
#define FILENO _fileno
#else
#include <unistd.h>
#define DUP dup
#define DUP2 dup2
#define CLOSE close
#define FILENO fileno
#endif

#include "base/whole_line.h"
#include "benchmarks/allocation_count.h"
#include "benchmarks/hostile_messages.h"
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
using Clock = std::chrono::steady_clock;

// One timed operation; its result is folded into a sink so that the work
// cannot be optimised away.
using Operation = std::function<uint64_t()>;

struct Row {
  std::string workload;
  std::string baseline;
  double goal = 0;
  Operation ours;
  Operation theirs;
};

struct Options {
  int samples = 7;
  double batch_ms = 20;
  // Only the rows whose text contains this.
  std::string only;
  // Only the row of this number (from 0), without the header and the
  // closing line: one process a row, each starting on a fresh heap.
  int row = -1;
  // Print the header, or the number of rows, and nothing else.
  bool header_only = false;
  bool count_only = false;
};

bool Selected(const Options& options, const std::string& text) {
  return text.find(options.only) != std::string::npos;
}

// Whole lines, one call each: other modules write to standard output too.
void PrintLine(const std::string& line) {
  vellmaris::WriteWholeLine(stdout, line);
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, a, b, c);
  return buffer;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

// The calling thread's processor time. Natively it leaves out time spent
// waiting for a processor, which on a busy machine swings the wall time of
// one contender and not the other; under Wine the thread times tick too
// coarsely, so there it is the wall time.
double ThreadNanoseconds() {
#ifdef _WIN32
  const std::chrono::duration<double, std::nano> now =
      Clock::now().time_since_epoch();
  return now.count();
#else
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 +
         static_cast<double>(now.tv_nsec);
#endif
}

struct Elapsed {
  double thread = 0;  // as ThreadNanoseconds counts
  double wall = 0;
};

// Nanoseconds per operation over `iterations` runs.
Elapsed TimeBatch(const Operation& operation, int iterations, uint64_t* sink) {
  const double thread_start = ThreadNanoseconds();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < iterations; ++i) {
    *sink += operation();
  }
  const std::chrono::duration<double, std::nano> wall = Clock::now() - start;
  return {(ThreadNanoseconds() - thread_start) / iterations,
          wall.count() / iterations};
}

// Enough iterations that one batch of the slower contender lasts about
// `batch_ms`.
int Calibrate(const Row& row, double batch_ms, uint64_t* sink) {
  double per_operation = 0;
  for (int iterations = 1;; iterations *= 4) {
    const double ours = TimeBatch(row.ours, iterations, sink).wall;
    const double theirs = TimeBatch(row.theirs, iterations, sink).wall;
    per_operation = std::max(ours, theirs);
    if (per_operation * iterations >= batch_ms * 1e6 / 8) {
      break;
    }
  }
  return std::max(1, static_cast<int>(batch_ms * 1e6 / per_operation));
}

std::string TimeText(double nanoseconds) {
  if (nanoseconds >= 1e6) {
    return Format("%8.2f ms", nanoseconds / 1e6);
  }
  if (nanoseconds >= 1e3) {
    return Format("%8.2f us", nanoseconds / 1e3);
  }
  return Format("%8.0f ns", nanoseconds);
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

void PrintHeader() {
  PrintLine(Padded("ratio", 7) + Padded("range", 13) + Padded("goal", 9) +
            Padded("workload / baseline", 92) +
            "    ours     baseline  wall ratio");
}

std::string SizeText(double bytes) {
  return Format("%7.2f MiB", bytes / (1 << 20));
}

// A row's columns up to its median figures: ratio, range, goal, workload.
std::string RatioColumns(const std::string& workload_and_baseline, double goal,
                         const std::vector<double>& ratios) {
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  return Format("%5.2f  ", Median(ratios)) +
         Format("%5.2f-%-5.2f  ", *low, *high) + Format("<= %-5.2f ", goal) +
         Padded(workload_and_baseline, 92);
}

// `wall_ratio`: the median ratio of the wall times, for rows whose ratio
// counts thread time.
void PrintRow(const std::string& workload_and_baseline, double goal,
              const std::vector<double>& ratios, double ours, double theirs,
              std::optional<double> wall_ratio = std::nullopt) {
  PrintLine(RatioColumns(workload_and_baseline, goal, ratios) + TimeText(ours) +
            " " + TimeText(theirs) +
            (wall_ratio ? Format("  %5.2f", *wall_ratio) : std::string()));
}

void MeasureRow(const Row& row, const Options& options, uint64_t* sink) {
  if (!Selected(options, row.workload + " / " + row.baseline)) {
    return;
  }
  const int iterations = Calibrate(row, options.batch_ms, sink);
  std::vector<double> ratios;
  std::vector<double> wall_ratios;
  std::vector<double> ours_times;
  std::vector<double> theirs_times;
  for (int sample = 0; sample < options.samples; ++sample) {
    Elapsed ours;
    Elapsed theirs;
    // Alternating which goes first cancels a drift within a sample.
    if (sample % 2 == 0) {
      ours = TimeBatch(row.ours, iterations, sink);
      theirs = TimeBatch(row.theirs, iterations, sink);
    } else {
      theirs = TimeBatch(row.theirs, iterations, sink);
      ours = TimeBatch(row.ours, iterations, sink);
    }
    ratios.push_back(ours.thread / theirs.thread);
    wall_ratios.push_back(ours.wall / theirs.wall);
    ours_times.push_back(ours.thread);
    theirs_times.push_back(theirs.thread);
  }
  PrintRow(row.workload + " / " + row.baseline, row.goal, ratios,
           Median(ours_times), Median(theirs_times), Median(wall_ratios));
}

// ---------------------------------------------------------------------------
// Workloads.

constexpr size_t kMebibyte = 1 << 20;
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

// Sends one of the process's standard streams to a file meanwhile.
class RedirectedStream {
 public:
  // Empty when the file cannot be opened: the stream is then left alone.
  RedirectedStream(std::FILE* stream, const std::string& path)
      : stream_(stream), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      return;
    }
    std::fflush(stream_);
    saved_ = DUP(FILENO(stream_));
    DUP2(FILENO(file_), FILENO(stream_));
  }
  ~RedirectedStream() {
    if (file_ == nullptr) {
      return;
    }
    std::fflush(stream_);
    DUP2(saved_, FILENO(stream_));
    CLOSE(saved_);
    std::fclose(file_);
  }
  RedirectedStream(const RedirectedStream&) = delete;
  RedirectedStream& operator=(const RedirectedStream&) = delete;

  bool active() const { return file_ != nullptr; }

 private:
  std::FILE* stream_;
  std::FILE* file_;
  int saved_ = -1;
};

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

// Hostile messages against a plain Int32 list of the same size, through the
// bridge's codec: the ratio is the one of time per byte. The codec's capped
// reports go to the null device.
struct HostileFamily {
  const char* workload;
  size_t size;
  vellmaris::benchmarks::Bytes (*make)(size_t size);
  double goal;
};

constexpr size_t kKibibyte = 1024;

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

// Calls of operator new one call of `operation` makes, after a first call
// that may fill caches.
uint64_t AllocationsOfOneCall(const Operation& operation) {
  operation();
  const uint64_t before = vellmaris::benchmarks::AllocationsOnThisThread();
  operation();
  return vellmaris::benchmarks::AllocationsOnThisThread() - before;
}

// A row, then how many allocations one call of each contender makes.
void MeasureRowWithAllocations(const Row& row, const Options& options,
                               uint64_t* sink) {
  if (!Selected(options, row.workload + " / " + row.baseline)) {
    return;
  }
  MeasureRow(row, options, sink);
  PrintLine(Padded("", 36) + "allocations a call: " +
            std::to_string(AllocationsOfOneCall(row.ours)) + " against " +
            std::to_string(AllocationsOfOneCall(row.theirs)));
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
// its outputs, against a fixed budget. Standard output goes to a temporary
// file meanwhile, so that the table stays readable.
void LogLineRow(const Options& options, uint64_t* sink) {
  const char* text =
      "log a line: standard output (a file) + debugger output / 50 us budget";
  if (!Selected(options, text)) {
    return;
  }
  constexpr double kBudgetNanoseconds = 50000;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "vellmaris_perf_table_log.txt";
  std::vector<double> times;
  {
    RedirectedStream redirected(stdout, path.string());
    if (!redirected.active()) {
      PrintLine(std::string("  -    -           <= 1.00  ") + text +
                " (no temporary file)");
      return;
    }
    const firebase::LogLevel level = firebase::GetLogLevel();
    firebase::SetLogLevel(firebase::kLogLevelInfo);
    const Operation log_line = [] {
      firebase::LogError("App %s already created, options will not be applied.",
                         "__FIRAPP_DEFAULT");
      return uint64_t{1};
    };
    times.reserve(static_cast<size_t>(options.samples));
    for (int sample = 0; sample < options.samples; ++sample) {
      times.push_back(TimeBatch(log_line, 200, sink).wall);
    }
    firebase::SetLogLevel(level);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::vector<double> ratios;
  ratios.reserve(times.size());
  for (double time : times) {
    ratios.push_back(time / kBudgetNanoseconds);
  }
  PrintRow(text, 1.0, ratios, Median(times), kBudgetNanoseconds);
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
