// initializeApp through the bridge, against the codec's share of it: through
// a headless engine of the stand-in, and straight to the bridge's handlers.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/perf_harness.h"
#include "benchmarks/perf_rows.h"
#include "benchmarks/shared_workloads.h"
#include "embedding/engine_c_api.h"
#include "encoding/standard_codec.h"
#include "engine_standin/standin_testing.h"
#include "firebase_app/log.h"
#include "firebase_bridge/core_plugin.h"
#include "firebase_bridge/entry_points.h"
#include "firebase_bridge/host_api.h"

namespace vellmaris::perf {
namespace {

using flutter::EncodableValue;
using flutter::StandardMessageCodec;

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

}  // namespace

void AddBridgeRows(const Options& options, uint64_t* sink, RowRunners* rows) {
  rows->push_back([&options, sink] {
    auto host = std::make_shared<BridgeHost>();
    MeasureRowWithAllocations(RoundTripRow(host), options, sink);
  });
  rows->push_back([&options, sink] {
    MeasureRowWithAllocations(ProductShareRow(std::make_shared<DirectBridge>()),
                              options, sink);
  });
}

}  // namespace vellmaris::perf
