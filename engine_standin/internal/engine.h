// The stand-in's objects behind the engine library's opaque handles. Only the
// stand-in's own files include this.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "embedding/engine_c_api.h"
#include "engine_standin/scenario_runner.h"

namespace flutter_standin {

class ViewWindow;

// The counter of calls of the C function `name` (without its prefix). Kept
// by each function in a static of its own, so that counting a call takes no
// lock:
//   static std::atomic<int>& calls = CallCounter("EngineCreate");
//   ++calls;
std::atomic<int>& CallCounter(const char* name);

// The engine's own messenger: `messenger` itself, or the one a delivery's
// messenger belongs to.
FlutterDesktopMessenger* EngineMessenger(FlutterDesktopMessenger* messenger);

// Gives back one messenger reference; the last one frees the messenger. The
// last reference to a delivery's messenger tells the engine that the host
// has let go of that message.
void ReleaseMessenger(FlutterDesktopMessenger* messenger);

// Where transcript lines go: standard output unless a test redirects them.
void WriteTranscriptLine(const std::string& line);

}  // namespace flutter_standin

namespace flutter_standin {

// A response handle is its delivery's number, never an address: the host
// only hands it back, and a handle already used or made up finds no open
// delivery without anything being dereferenced.
const FlutterDesktopMessageResponseHandle* ResponseHandleFor(uint64_t delivery);
uint64_t DeliveryOf(const FlutterDesktopMessageResponseHandle* handle);

}  // namespace flutter_standin

// Two kinds: the engine's own messenger, and one per delivered message,
// handed to the message callback. The host takes and gives back its
// references for a message on that message's messenger, so the engine knows
// when the host has let go of each message by itself. A delivery's messenger
// holds one reference to the engine's and nothing else, so that a delivery
// costs little.
struct FlutterDesktopMessenger {
  struct Callback {
    FlutterDesktopMessageCallback function = nullptr;
    void* user_data = nullptr;
  };
  // What only the engine's own messenger has.
  struct Shared {
    // The recursive lock that the client takes around its responses; it also
    // guards `engine` and the engine's deliveries.
    std::recursive_mutex mutex;
    // Signalled whenever a response arrives or a reference is released.
    std::condition_variable_any activity;
    // Threads inside WaitForActivity; with none, signalling is skipped.
    int waiting = 0;
    // Null once the engine is gone.
    FlutterDesktopEngine* engine = nullptr;
    // Touched on the platform thread only.
    std::map<std::string, Callback> callbacks;

    // REQUIRES: `mutex` held.
    void Signal() {
      if (waiting > 0) {
        activity.notify_all();
      }
    }
  };

  // Null for the engine's own messenger.
  FlutterDesktopMessenger* engine_messenger = nullptr;
  // The delivery a delivery's messenger belongs to.
  uint64_t delivery = 0;
  std::atomic<int32_t> references{1};
  // Set on the engine's own messenger only.
  std::unique_ptr<Shared> shared;
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine = nullptr;
  std::string plugin_name;
  FlutterDesktopOnPluginRegistrarDestroyed destruction_handler = nullptr;
};

struct FlutterDesktopTextureRegistrar {
  std::map<int64_t, FlutterDesktopTextureInfo> textures;
  int64_t next_texture_id = 1;
};

struct FlutterDesktopView {
  std::unique_ptr<flutter_standin::ViewWindow> window;
};

struct FlutterDesktopViewController {
  std::unique_ptr<FlutterDesktopEngine> engine;
  FlutterDesktopView view;
};

struct FlutterDesktopEngine final : flutter_standin::ScenarioApplication {
  // One message the application side sent, until the scenario or a test has
  // seen its outcome.
  struct Delivery {
    // Until answered or let go of.
    bool response_open = false;
    bool unhandled = false;
    bool answered = false;
    // The host let go of every reference it took for this message.
    bool released = false;
    std::vector<uint8_t> answer;
  };
  // A message the host sent with a reply callback, still unanswered.
  struct PendingReply {
    FlutterDesktopBinaryReply reply = nullptr;
    void* user_data = nullptr;
  };
  struct SentMessage {
    std::string channel;
    std::optional<std::vector<uint8_t>> message;
    bool wants_reply = false;
  };

  explicit FlutterDesktopEngine(std::vector<std::string> entrypoint_arguments);
  ~FlutterDesktopEngine() override;

  // The engine runs: its arguments go to the transcript.
  void Start();
  // Writes `line`, followed by its readable line when the option is on.
  void AddTranscriptLine(const std::string& line);
  // Draws the requested frame, then runs the next-frame callback once.
  void DrawFrame();
  // Loads the application's scenario and starts playing it on the view.
  void StartApplication();

  // ScenarioApplication. A delivery is forgotten once CheckOutcome has
  // reported how it ended; an unknown one reads as dropped.
  uint64_t Send(const std::string& channel,
                const std::optional<std::vector<uint8_t>>& message) override;
  Outcome CheckOutcome(uint64_t delivery,
                       std::vector<uint8_t>* answer) override;
  void RequestClose() override;

  // Waits until a response or a reference release happens, or `timeout`.
  void WaitForActivity(std::chrono::steady_clock::duration timeout);

  // REQUIRES: messenger->mutex held.
  void DeliveryReleased(uint64_t delivery);

  std::vector<std::string> arguments;
  // Each "arg" and "reply" line is followed by its readable line.
  bool readable_transcript = false;
  // The application file (the scenario of the demo application), resolved.
  std::string application_file;
  bool started = false;

  FlutterDesktopMessenger* messenger;
  std::map<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>>
      registrars;
  std::vector<FlutterDesktopPluginRegistrar*> registrar_order;
  FlutterDesktopTextureRegistrar texture_registrar;

  FlutterDesktopCallback next_frame_callback = nullptr;
  void* next_frame_user_data = nullptr;
  bool frame_requested = false;
  // Top-level window messages a test made the engine handle, with results.
  std::map<UINT, LRESULT> top_level_results;
  int frames_drawn = 0;
  int repaints_requested = 0;
  int font_reloads = 0;

  FlutterDesktopViewController* controller = nullptr;
  std::vector<std::string> transcript;
  // What the view window shows: the transcript, or with the readable option
  // each payload's readable line in place of its hex, long texts cut short.
  std::vector<std::string> window_lines;
  std::unique_ptr<flutter_standin::ScenarioRunner> runner;

  // Guarded by messenger->mutex.
  uint64_t next_delivery = 1;
  std::map<uint64_t, Delivery> deliveries;

  std::vector<SentMessage> sent_messages;
  std::vector<PendingReply> pending_replies;
  bool refuse_sends = false;
};
