// The stand-in's face for tests and for the headless host: act as the
// application side, observe what the host did to the engine, and make the
// engine fail on purpose. Not part of the engine library's C interface.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "embedding/engine_c_api.h"
#include "engine_standin/scenario.h"
#include "engine_standin/scenario_runner.h"

namespace flutter_standin {

using Outcome = ScenarioApplication::Outcome;

// Calls of the C function `name`, given without its FlutterDesktop prefix
// (for example "ViewControllerDestroy"), since the last reset.
int CallCount(const std::string& name);
void ResetCallCounts();

// The next engine or view controller creation fails (returns null).
void FailNextEngineCreate();
void FailNextViewControllerCreate();

// Sends transcript lines to `sink` instead of standard output; an empty sink
// restores standard output.
void SetTranscriptSink(std::function<void(const std::string& line)> sink);

// What the last FlutterDesktopEngineCreate call was given.
struct EngineProperties {
  std::u16string assets_path;
  std::u16string icu_data_path;
  std::u16string aot_library_path;
  bool entrypoint_name_is_null = true;
  std::string entrypoint_name;
  int32_t entrypoint_argc = 0;
  bool entrypoint_argv_is_null = true;
  std::vector<std::string> entrypoint_arguments;
  int32_t engine_option_1 = 0;
  int32_t engine_option_2 = 0;
};
std::optional<EngineProperties> LastEngineProperties();

// An engine that needs no data files and runs at once, as in a headless run;
// its arguments go to the transcript. Destroy it with EngineDestroy.
FlutterDesktopEngineRef CreateHeadlessEngine(
    std::vector<std::string> arguments);

// The engine a view controller runs, or that a registrar belongs to.
FlutterDesktopEngineRef EngineOf(FlutterDesktopViewControllerRef controller);
FlutterDesktopEngineRef EngineOfRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

// Sends a message as the application side does (absent: a null message) and
// returns a token for the outcome.
uint64_t SendFromApplication(
    FlutterDesktopEngineRef engine, const std::string& channel,
    const std::optional<std::vector<uint8_t>>& message);
// What became of a message so far; `answer` receives the reply bytes. Once
// an outcome other than kWaiting has been reported the delivery is
// forgotten, and asking again gives kDropped.
Outcome OutcomeOf(FlutterDesktopEngineRef engine, uint64_t delivery,
                  std::vector<uint8_t>* answer = nullptr);

// What the engine still keeps of the messages it delivered: deliveries
// (whether their outcome is still to be reported, or they are forgotten but
// their response handle is still out), and response handles not yet used or
// let go of.
struct Remembered {
  size_t deliveries = 0;
  size_t open_responses = 0;
};
Remembered RememberedDeliveries(FlutterDesktopEngineRef engine);

// Messages the host sent to the application side, oldest first, taken out.
struct SentMessage {
  std::string channel;
  std::optional<std::vector<uint8_t>> message;
  bool wants_reply = false;
};
std::vector<SentMessage> TakeSentMessages(FlutterDesktopEngineRef engine);
// Answers every send-with-reply still waiting, oldest first.
void AnswerPendingReplies(FlutterDesktopEngineRef engine,
                          const std::vector<uint8_t>& answer);
// While set, every send is refused.
void SetRefuseSends(FlutterDesktopEngineRef engine, bool refuse);

// The callback registered for `channel`, as (function present, user data).
struct ChannelCallback {
  bool installed = false;
  void* user_data = nullptr;
};
ChannelCallback ChannelCallbackOf(FlutterDesktopMessengerRef messenger,
                                  const std::string& channel);
int32_t MessengerReferences(FlutterDesktopMessengerRef messenger);

// From now on the engine handles the top-level window message `message`
// itself, answering `result`.
void HandleTopLevelMessageWith(FlutterDesktopEngineRef engine, UINT message,
                               LRESULT result);

// Draws a frame if one was requested (windows draw on their own as well).
void RunPendingFrames(FlutterDesktopEngineRef engine);
int FramesDrawn(FlutterDesktopEngineRef engine);
// Repaints of the view the engine asked the window system for.
int RepaintsRequested(FlutterDesktopEngineRef engine);
int FontReloads(FlutterDesktopEngineRef engine);
// What the engine's view shows, oldest line first.
const std::vector<std::string>& WindowLines(FlutterDesktopEngineRef engine);
// The engine as the scenario runner drives it.
ScenarioApplication& ApplicationOf(FlutterDesktopEngineRef engine);

// The info record a texture was registered with.
std::optional<FlutterDesktopTextureInfo> RegisteredTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id);
// The callback and user data of the last texture unregistration.
struct UnregisterCall {
  FlutterDesktopCallback callback = nullptr;
  void* user_data = nullptr;
};
UnregisterCall LastUnregisterCall();

// Plays `scenario` against a headless engine on this thread, writing the
// transcript, until it ends or closes.
void RunScenarioHeadless(FlutterDesktopEngineRef engine, Scenario scenario);

// Hooks for the C interface's implementation.
void RecordEngineProperties(const FlutterDesktopEngineProperties* properties);
void RecordUnregisterCallback(FlutterDesktopCallback callback, void* user_data);

}  // namespace flutter_standin
