#include "engine_standin/standin_testing.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "base/no_destructor.h"
#include "base/whole_line.h"
#include "engine_standin/internal/engine.h"

namespace flutter_standin {
namespace {

// What tests observe of the C interface and how they steer it, for the whole
// process: the engine library's functions are process-wide too.
struct Observations {
  // Taken by each function here that reads or writes a field of this record.
  std::mutex mutex;
  std::optional<EngineProperties> last_properties;
  UnregisterCall last_unregister;
  // Entries are never removed, so the counters stay where CallCounter
  // found them.
  std::map<std::string, std::atomic<int>, std::less<>> call_counts;
  // When empty, transcript lines go to standard output.
  std::function<void(const std::string&)> transcript_sink;
  // One-shot switches: the Fail functions set them and the Take functions read and clear them.
  bool fail_next_engine_create = false;
  bool fail_next_view_controller_create = false;
};

Observations& Observed() {
  static vellmaris::NoDestructor<Observations> observations;
  return *observations;
}

// Copies code units up to the terminator and widens each to char16_t; a null path gives an empty
// string.
std::u16string ToU16(const FlutterDesktopPathChar* path) {
  std::u16string text;
  for (; path != nullptr && *path != 0; ++path) {
    text.push_back(static_cast<char16_t>(*path));
  }
  return text;
}

}  // namespace

// operator[] creates a zero counter on first use. The returned reference outlives the lock, which
// std::map's stable nodes and the never-erase rule allow, so callers count without locking.
std::atomic<int>& CallCounter(const char* name) {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  return Observed().call_counts[name];
}

int CallCount(const std::string& name) {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  auto found = Observed().call_counts.find(name);
  // An unknown name reads as 0 without adding an entry.
  return found == Observed().call_counts.end() ? 0 : found->second.load();
}

void ResetCallCounts() {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  for (auto& [name, calls] : Observed().call_counts) {
    // Counters are zeroed in place rather than erased, so references handed out by CallCounter
    // stay valid.
    calls = 0;
  }
}

void SetTranscriptSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  Observed().transcript_sink = std::move(sink);
}

void WriteTranscriptLine(const std::string& line) {
  // The sink is copied under the lock and called outside it, so a sink may call SetTranscriptSink
  // or any other locking function here without deadlocking on the non-recursive mutex.
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(Observed().mutex);
    sink = Observed().transcript_sink;
  }
  if (sink) {
    sink(line);
    return;
  }
  vellmaris::WriteWholeLine(stdout, line);
}

void FailNextEngineCreate() {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  Observed().fail_next_engine_create = true;
}

void FailNextViewControllerCreate() {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  Observed().fail_next_view_controller_create = true;
}

bool TakeEngineCreateFailure() {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  // Reading and clearing happen in one locked step, so each Fail call is taken by only one Take
  // call.
  return std::exchange(Observed().fail_next_engine_create, false);
}

bool TakeViewControllerCreateFailure() {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  return std::exchange(Observed().fail_next_view_controller_create, false);
}

void RecordEngineProperties(const FlutterDesktopEngineProperties* properties) {
  // Null properties leave the last record as it was.
  if (properties == nullptr) {
    return;
  }
  // Strings are copied before the lock is taken, so the record never points into the caller's
  // properties.
  EngineProperties copy;
  copy.assets_path = ToU16(properties->assets_path);
  copy.icu_data_path = ToU16(properties->icu_data_path);
  copy.aot_library_path = ToU16(properties->aot_library_path);
  // This flag keeps a null entrypoint apart from an empty one.
  copy.entrypoint_name_is_null = properties->entrypoint_name == nullptr;
  if (properties->entrypoint_name != nullptr) {
    copy.entrypoint_name = properties->entrypoint_name;
  }
  copy.entrypoint_argc = properties->entrypoint_argc;
  copy.entrypoint_argv_is_null = properties->entrypoint_argv == nullptr;
  // argv is read only when it is non-null, and only up to argc entries; a zero or negative argc
  // records no arguments.
  for (int32_t i = 0; properties->entrypoint_argv != nullptr &&
                      i < properties->entrypoint_argc;
       ++i) {
    copy.entrypoint_arguments.emplace_back(properties->entrypoint_argv[i]);
  }
  copy.engine_option_1 = properties->engine_option_1;
  copy.engine_option_2 = properties->engine_option_2;
  std::lock_guard<std::mutex> lock(Observed().mutex);
  Observed().last_properties = std::move(copy);
}

std::optional<EngineProperties> LastEngineProperties() {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  return Observed().last_properties;
}

void RecordUnregisterCallback(FlutterDesktopCallback callback,
                              void* user_data) {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  Observed().last_unregister = {callback, user_data};
}

UnregisterCall LastUnregisterCall() {
  std::lock_guard<std::mutex> lock(Observed().mutex);
  return Observed().last_unregister;
}

FlutterDesktopEngineRef CreateHeadlessEngine(
    std::vector<std::string> arguments) {
  // Held by a unique_ptr until Start returns, then handed to the caller, who frees it with
  // FlutterDesktopEngineDestroy as the tests do.
  auto engine = std::make_unique<FlutterDesktopEngine>(std::move(arguments),
                                                       std::string());
  engine->Start();
  return engine.release();
}

FlutterDesktopEngineRef EngineOf(FlutterDesktopViewControllerRef controller) {
  return controller->engine.get();
}

FlutterDesktopEngineRef EngineOfRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  // A null registrar gives a null engine.
  return registrar != nullptr ? registrar->engine : nullptr;
}

uint64_t SendFromApplication(
    FlutterDesktopEngineRef engine, const std::string& channel,
    const std::optional<std::vector<uint8_t>>& message) {
  return engine->Send(channel, message);
}

Outcome OutcomeOf(FlutterDesktopEngineRef engine, uint64_t delivery,
                  std::vector<uint8_t>* answer) {
  return engine->CheckOutcome(delivery, answer);
}

Remembered RememberedDeliveries(FlutterDesktopEngineRef engine) {
  return engine->RememberedDeliveries();
}

std::vector<SentMessage> TakeSentMessages(FlutterDesktopEngineRef engine) {
  return engine->TakeSentMessages();
}

void AnswerPendingReplies(FlutterDesktopEngineRef engine,
                          const std::vector<uint8_t>& answer) {
  engine->AnswerPendingReplies(answer);
}

void SetRefuseSends(FlutterDesktopEngineRef engine, bool refuse) {
  engine->SetRefuseSends(refuse);
}

ChannelCallback ChannelCallbackOf(FlutterDesktopMessengerRef messenger,
                                  const std::string& channel) {
  FlutterDesktopMessenger::Shared* shared =
      EngineMessenger(messenger)->shared.get();
  // The messenger's shared state is read under its recursive mutex; a channel with no entry gives
  // a default ChannelCallback.
  std::lock_guard<std::recursive_mutex> lock(shared->mutex);
  auto found = shared->callbacks.find(channel);
  if (found == shared->callbacks.end()) {
    return {};
  }
  // Reports whether a function is set, together with the user data, rather than the function
  // itself.
  return {found->second.function != nullptr, found->second.user_data};
}

int32_t MessengerReferences(FlutterDesktopMessengerRef messenger) {
  return messenger->references.load();
}

void HandleTopLevelMessageWith(FlutterDesktopEngineRef engine, UINT message,
                               LRESULT result) {
  engine->HandleTopLevelMessageWith(message, result);
}

void RunPendingFrames(FlutterDesktopEngineRef engine) { engine->DrawFrame(); }

int FramesDrawn(FlutterDesktopEngineRef engine) {
  return engine->frames_drawn();
}

int RepaintsRequested(FlutterDesktopEngineRef engine) {
  return engine->repaints_requested();
}

int FontReloads(FlutterDesktopEngineRef engine) {
  return engine->font_reloads();
}

const std::vector<std::string>& WindowLines(FlutterDesktopEngineRef engine) {
  return engine->window_lines();
}

ScenarioApplication& ApplicationOf(FlutterDesktopEngineRef engine) {
  return *engine;
}

std::optional<FlutterDesktopTextureInfo> RegisteredTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id) {
  auto found = texture_registrar->textures.find(texture_id);
  if (found == texture_registrar->textures.end()) {
    return std::nullopt;
  }
  return found->second;
}

void RunScenarioHeadless(FlutterDesktopEngineRef engine, Scenario scenario) {
  // Transcript lines go through the engine, and close_when_done is false, so only a close
  // directive asks to close.
  ScenarioRunner runner(
      std::move(scenario), engine,
      [engine](const std::string& line) { engine->AddTranscriptLine(line); },
      /*close_when_done=*/false);
  // Each Advance gets a fresh clock reading. Between calls the engine's WaitForActivity is given
  // the wait the runner asked for. The loop ends when Advance reports the scenario over.
  while (auto wait = runner.Advance(ScenarioRunner::Clock::now())) {
    engine->WaitForActivity(*wait);
  }
}

}  // namespace flutter_standin
