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
#include "engine_standin/standin_testing.h"

namespace flutter_standin {

class ViewWindow;

// The counter of calls of the C function `name` (without its prefix), kept
// with the test support. Kept by each function in a static of its own, so
// that counting a call takes no lock:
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

// Where transcript lines go: standard output unless a test redirects them
// (the redirection lives with the test support).
void WriteTranscriptLine(const std::string& line);

// Whether a test asked the next engine or view controller creation to fail;
// asking clears the request.
bool TakeEngineCreateFailure();
bool TakeViewControllerCreateFailure();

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

// The engine: its registrars, its frames, the application it runs and the
// messages between that application and the host. The C functions of the
// engine library call its methods; standin_testing.cc observes and steers
// it for tests.
// A struct, as the engine library's header declares it.
struct FlutterDesktopEngine final
    : public flutter_standin::ScenarioApplication {
 public:
  using SentMessage = flutter_standin::SentMessage;

  // `application_file`: the application's scenario, resolved; empty for a
  // headless engine, which is given its scenario directly.
  FlutterDesktopEngine(std::vector<std::string> entrypoint_arguments,
                       std::string application_file);
  ~FlutterDesktopEngine() override;
  FlutterDesktopEngine(const FlutterDesktopEngine&) = delete;
  FlutterDesktopEngine& operator=(const FlutterDesktopEngine&) = delete;

  // The engine's own messenger; it lives on while the host holds references.
  FlutterDesktopMessenger* messenger() const { return messenger_; }
  FlutterDesktopTextureRegistrar* texture_registrar() {
    return &texture_registrar_;
  }

  // The engine runs: its arguments go to the transcript, once.
  void Start();
  // A view controller of this size in physical pixels takes the engine over
  // and starts it.
  void AttachView(FlutterDesktopViewController* controller, int32_t width,
                  int32_t height);
  // The view is going: the application stops, nothing is drawn any more.
  void DetachView();
  FlutterDesktopViewController* controller() const { return controller_; }

  // Writes `line`, followed by its readable line when the option is on.
  void AddTranscriptLine(const std::string& line);
  // What the view window shows, oldest first.
  const std::vector<std::string>& window_lines() const { return window_lines_; }

  // The registrar for `plugin_name`, made on the first request; every
  // request goes to the transcript.
  FlutterDesktopPluginRegistrar* PluginRegistrar(
      const std::string& plugin_name);

  void ReloadSystemFonts() { ++font_reloads_; }
  int font_reloads() const { return font_reloads_; }

  void SetNextFrameCallback(FlutterDesktopCallback callback, void* user_data);
  // The next DrawFrame draws.
  void RequestFrame() { frame_requested_ = true; }
  // Draws the requested frame, then runs the next-frame callback once.
  void DrawFrame();
  int frames_drawn() const { return frames_drawn_; }
  int repaints_requested() const { return repaints_requested_; }

  // From now on the engine handles the top-level window message `message`
  // itself, answering `result`.
  void HandleTopLevelMessageWith(UINT message, LRESULT result) {
    top_level_results_[message] = result;
  }
  // The result for `message` when the engine handles it itself.
  std::optional<LRESULT> TopLevelResultFor(UINT message) const;

  // Loads the application's scenario and starts playing it on the view.
  void StartApplication();
  // Plays the application on until it must wait; returns how long, or
  // nothing when it is over or there is none.
  std::optional<std::chrono::steady_clock::duration> AdvanceApplication();

  // The host sends to the application side; false when the engine refuses.
  // REQUIRES: messenger()->shared->mutex held, the engine not yet gone.
  bool ReceiveFromHost(const std::string& channel,
                       std::optional<std::vector<uint8_t>> message,
                       FlutterDesktopBinaryReply reply, void* user_data);
  // The host answers a delivered message.
  // REQUIRES: messenger()->shared->mutex held.
  void ReceiveResponse(const FlutterDesktopMessageResponseHandle* handle,
                       const uint8_t* data, size_t data_size);
  // The host let go of every reference it took for a delivery.
  // REQUIRES: messenger()->shared->mutex held.
  void DeliveryReleased(uint64_t id);

  // ScenarioApplication. A delivery is forgotten once CheckOutcome has
  // reported how it ended, or once ForgetDelivery has been told that nobody
  // will ask; an unknown one reads as dropped.
  uint64_t Send(const std::string& channel,
                const std::optional<std::vector<uint8_t>>& message) override;
  Outcome CheckOutcome(uint64_t id, std::vector<uint8_t>* answer) override;
  void ForgetDelivery(uint64_t id) override;
  void RequestClose() override;

  // Waits until a response or a reference release happens, or `timeout`.
  void WaitForActivity(std::chrono::steady_clock::duration timeout);

  // For the test support.
  std::vector<SentMessage> TakeSentMessages();
  // Answers every send-with-reply still waiting, oldest first.
  void AnswerPendingReplies(const std::vector<uint8_t>& answer);
  void SetRefuseSends(bool refuse);
  flutter_standin::Remembered RememberedDeliveries() const;

 private:
  // One message the application side sent, until the scenario or a test has
  // seen its outcome.
  struct Delivery {
    // Until answered or let go of.
    bool response_open = false;
    bool unhandled = false;
    bool answered = false;
    // The host let go of every reference it took for this message.
    bool released = false;
    // Nobody will ask for the outcome: kept only while the host may still
    // answer, and the answer is not kept.
    bool forgotten = false;
    std::vector<uint8_t> answer;
  };
  // A message the host sent with a reply callback, still unanswered.
  struct PendingReply {
    FlutterDesktopBinaryReply reply = nullptr;
    void* user_data = nullptr;
  };

  std::vector<std::string> arguments_;
  // Each "arg" and "reply" line is followed by its readable line.
  bool readable_transcript_ = false;
  std::string application_file_;
  bool started_ = false;

  FlutterDesktopMessenger* messenger_;
  std::map<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>>
      registrars_;
  std::vector<FlutterDesktopPluginRegistrar*> registrar_order_;
  FlutterDesktopTextureRegistrar texture_registrar_;

  FlutterDesktopCallback next_frame_callback_ = nullptr;
  void* next_frame_user_data_ = nullptr;
  bool frame_requested_ = false;
  std::map<UINT, LRESULT> top_level_results_;
  int frames_drawn_ = 0;
  int repaints_requested_ = 0;
  int font_reloads_ = 0;

  FlutterDesktopViewController* controller_ = nullptr;
  // What the view window shows: the transcript, or with the readable option
  // each payload's readable line in place of its hex, long texts cut short.
  std::vector<std::string> window_lines_;
  std::unique_ptr<flutter_standin::ScenarioRunner> runner_;

  // Guarded by messenger_->shared->mutex.
  uint64_t next_delivery_ = 1;
  std::map<uint64_t, Delivery> deliveries_;
  std::vector<SentMessage> sent_messages_;
  std::vector<PendingReply> pending_replies_;
  bool refuse_sends_ = false;
};
