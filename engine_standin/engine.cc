#include "engine_standin/internal/engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sstream>

#include "common/hex.h"
#include "common/no_destructor.h"
#include "common/whole_line.h"
#include "engine_standin/internal/platform.h"
#include "engine_standin/readable_transcript.h"
#include "engine_standin/standin_testing.h"

namespace flutter_standin {
namespace {

struct ProcessState {
  std::mutex mutex;
  // Entries are never removed, so the counters stay where CallCounter
  // found them.
  std::map<std::string, std::atomic<int>, std::less<>> call_counts;
  std::function<void(const std::string&)> transcript_sink;
};

ProcessState& State() {
  static vellmaris::NoDestructor<ProcessState> state;
  return *state;
}

constexpr char kScenarioArgument[] = "--scenario=";
constexpr char kExitWhenDoneArgument[] = "--exit-when-done";
// Texts in the window are cut to this many bytes; the transcript keeps them.
constexpr size_t kWindowTextBytes = 24;

}  // namespace

std::atomic<int>& CallCounter(const char* name) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().call_counts[name];
}

int CallCount(const std::string& name) {
  std::lock_guard<std::mutex> lock(State().mutex);
  auto found = State().call_counts.find(name);
  return found == State().call_counts.end() ? 0 : found->second.load();
}

void ResetCallCounts() {
  std::lock_guard<std::mutex> lock(State().mutex);
  for (auto& [name, calls] : State().call_counts) {
    calls = 0;
  }
}

void SetTranscriptSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().transcript_sink = std::move(sink);
}

void WriteTranscriptLine(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    sink = State().transcript_sink;
  }
  if (sink) {
    sink(line);
    return;
  }
  vellmaris::WriteWholeLine(stdout, line);
}

const FlutterDesktopMessageResponseHandle* ResponseHandleFor(
    uint64_t delivery) {
  return reinterpret_cast<const FlutterDesktopMessageResponseHandle*>(
      static_cast<uintptr_t>(delivery));
}

uint64_t DeliveryOf(const FlutterDesktopMessageResponseHandle* handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

FlutterDesktopMessenger* EngineMessenger(FlutterDesktopMessenger* messenger) {
  return messenger->engine_messenger != nullptr ? messenger->engine_messenger
                                                : messenger;
}

void ReleaseMessenger(FlutterDesktopMessenger* messenger) {
  FlutterDesktopMessenger* engine_messenger = EngineMessenger(messenger);
  // Decremented under the lock, so no other thread can still be inside the
  // mutex when the last reference frees it.
  std::unique_lock<std::recursive_mutex> lock(engine_messenger->shared->mutex);
  if (--messenger->references != 0) {
    // Someone may be waiting to see a responder let go.
    engine_messenger->shared->Signal();
    return;
  }
  if (messenger == engine_messenger) {
    lock.unlock();
    std::unique_ptr<FlutterDesktopMessenger> last(messenger);
    return;
  }
  if (engine_messenger->shared->engine != nullptr) {
    engine_messenger->shared->engine->DeliveryReleased(messenger->delivery);
  }
  engine_messenger->shared->Signal();
  lock.unlock();
  std::unique_ptr<FlutterDesktopMessenger> last(messenger);
  ReleaseMessenger(engine_messenger);
}

}  // namespace flutter_standin

using flutter_standin::ScenarioRunner;

FlutterDesktopEngine::FlutterDesktopEngine(
    std::vector<std::string> entrypoint_arguments)
    : arguments(std::move(entrypoint_arguments)),
      readable_transcript(
          std::find(arguments.begin(), arguments.end(),
                    flutter_standin::kReadableTranscriptArgument) !=
          arguments.end()),
      // The engine holds the first reference; the last Release frees it.
      messenger(std::make_unique<FlutterDesktopMessenger>().release()) {
  messenger->shared = std::make_unique<FlutterDesktopMessenger::Shared>();
  messenger->shared->engine = this;
}

FlutterDesktopEngine::~FlutterDesktopEngine() {
  runner.reset();
  std::vector<PendingReply> owed;
  {
    // From here on every response is dropped and every send refused.
    std::lock_guard<std::recursive_mutex> lock(messenger->shared->mutex);
    messenger->shared->engine = nullptr;
    messenger->shared->callbacks.clear();
    owed.swap(pending_replies);
  }
  // The application side is gone: every reply still owed arrives empty, so
  // the host can free what it attached to it. Before the plugins go, since
  // a reply may belong to one of them.
  for (const PendingReply& pending : owed) {
    pending.reply(nullptr, 0, pending.user_data);
  }
  for (FlutterDesktopPluginRegistrar* registrar : registrar_order) {
    if (registrar->destruction_handler != nullptr) {
      registrar->destruction_handler(registrar);
    }
  }
  registrars.clear();
  {
    std::lock_guard<std::recursive_mutex> lock(messenger->shared->mutex);
    deliveries.clear();
  }
  flutter_standin::ReleaseMessenger(messenger);
}

void FlutterDesktopEngine::Start() {
  if (started) {
    return;
  }
  started = true;
  for (size_t i = 0; i < arguments.size(); ++i) {
    AddTranscriptLine("arg " + std::to_string(i) + " " +
                      (arguments[i].empty()
                           ? std::string("-")
                           : vellmaris::ToHex(reinterpret_cast<const uint8_t*>(
                                                  arguments[i].data()),
                                              arguments[i].size())));
  }
}

void FlutterDesktopEngine::AddTranscriptLine(const std::string& line) {
  std::optional<std::string> readable;
  if (readable_transcript) {
    readable = flutter_standin::ReadableLineFor(line);
  }
  // A line and its readable line go out in one write, so that nothing
  // another thread prints can come between them.
  flutter_standin::WriteTranscriptLine(readable ? line + "\n" + *readable
                                                : line);
  transcript.push_back(line);
  if (readable) {
    transcript.push_back(*readable);
    window_lines.push_back(flutter_standin::WithoutPayload(line));
    window_lines.push_back(*flutter_standin::ReadableLineFor(
        line, flutter::TextOptions{flutter_standin::kWindowTextBytes}));
  } else {
    window_lines.push_back(line);
  }
  // Until the first frame the view shows nothing of the application; that
  // frame repaints it with every line so far. Each repaint request is a
  // round trip to the window system, and start-up adds a line per plugin.
  if (controller != nullptr && frames_drawn > 0) {
    ++repaints_requested;
    controller->view.window->Repaint();
  }
}

void FlutterDesktopEngine::DrawFrame() {
  if (!frame_requested) {
    return;
  }
  frame_requested = false;
  ++frames_drawn;
  if (controller != nullptr) {
    ++repaints_requested;
    controller->view.window->Repaint();
  }
  if (next_frame_callback != nullptr) {
    const FlutterDesktopCallback callback = next_frame_callback;
    void* user_data = next_frame_user_data;
    next_frame_callback = nullptr;
    next_frame_user_data = nullptr;
    callback(user_data);
  }
  if (frames_drawn == 1 && controller != nullptr) {
    controller->view.window->FirstFrameShown();
  }
}

void FlutterDesktopEngine::StartApplication() {
  if (runner != nullptr || controller == nullptr) {
    return;
  }
  std::string scenario_path = application_file;
  bool close_when_done = false;
  for (const std::string& argument : arguments) {
    if (argument.rfind(flutter_standin::kScenarioArgument, 0) == 0) {
      scenario_path =
          argument.substr(sizeof(flutter_standin::kScenarioArgument) - 1);
    } else if (argument == flutter_standin::kExitWhenDoneArgument) {
      close_when_done = true;
    }
  }
  std::optional<std::string> text =
      flutter_standin::ReadWholeFile(scenario_path);
  if (!text) {
    vellmaris::WriteWholeLine(
        stderr, "engine stand-in: cannot read the scenario " + scenario_path);
    return;
  }
  std::ostringstream errors;
  flutter_standin::Scenario scenario =
      flutter_standin::ParseScenario(*text, errors);
  vellmaris::WriteWholeLines(stderr, errors.str());
  runner = std::make_unique<ScenarioRunner>(
      std::move(scenario), this,
      [this](const std::string& line) { AddTranscriptLine(line); },
      close_when_done);
  controller->view.window->ScheduleRunner(std::chrono::milliseconds(0));
}

uint64_t FlutterDesktopEngine::Send(
    const std::string& channel,
    const std::optional<std::vector<uint8_t>>& message) {
  std::unique_lock<std::recursive_mutex> lock(messenger->shared->mutex);
  const uint64_t id = next_delivery++;
  Delivery& delivery = deliveries[id];
  auto found = messenger->shared->callbacks.find(channel);
  if (found == messenger->shared->callbacks.end()) {
    delivery.unhandled = true;
    return id;
  }
  const FlutterDesktopMessenger::Callback callback = found->second;
  delivery.response_open = true;
  // The engine holds the delivery's messenger while the callback runs; the
  // host takes its own references on it.
  FlutterDesktopMessenger* delivery_messenger =
      std::make_unique<FlutterDesktopMessenger>().release();
  delivery_messenger->engine_messenger = messenger;
  delivery_messenger->delivery = id;
  ++messenger->references;
  FlutterDesktopMessage record = {};
  record.struct_size = sizeof(record);
  record.channel = channel.c_str();
  // A null message is a null pointer; an empty one a valid pointer, size 0.
  static const uint8_t kEmpty = 0;
  record.message =
      message ? (message->empty() ? &kEmpty : message->data()) : nullptr;
  record.message_size = message ? message->size() : 0;
  record.response_handle = flutter_standin::ResponseHandleFor(id);
  lock.unlock();
  // Delivered on this (the platform) thread, without the lock held, as a
  // real engine's platform task would be.
  callback.function(delivery_messenger, &record, callback.user_data);
  flutter_standin::ReleaseMessenger(delivery_messenger);
  return id;
}

FlutterDesktopEngine::Outcome FlutterDesktopEngine::CheckOutcome(
    uint64_t id, std::vector<uint8_t>* answer) {
  std::lock_guard<std::recursive_mutex> lock(messenger->shared->mutex);
  auto found = deliveries.find(id);
  if (found == deliveries.end()) {
    return Outcome::kDropped;
  }
  Delivery& delivery = found->second;
  Outcome outcome;
  if (delivery.unhandled) {
    outcome = Outcome::kUnhandled;
  } else if (delivery.answered) {
    outcome = Outcome::kAnswered;
    if (answer != nullptr) {
      *answer = std::move(delivery.answer);
    }
  } else if (delivery.released) {
    outcome = Outcome::kDropped;
  } else {
    return Outcome::kWaiting;
  }
  deliveries.erase(found);
  return outcome;
}

void FlutterDesktopEngine::DeliveryReleased(uint64_t id) {
  auto found = deliveries.find(id);
  if (found == deliveries.end()) {
    return;
  }
  found->second.released = true;
  // Nobody can answer it any more.
  found->second.response_open = false;
}

void FlutterDesktopEngine::RequestClose() {
  if (controller != nullptr) {
    controller->view.window->CloseTopLevel();
  }
}

void FlutterDesktopEngine::WaitForActivity(
    std::chrono::steady_clock::duration timeout) {
  std::unique_lock<std::recursive_mutex> lock(messenger->shared->mutex);
  ++messenger->shared->waiting;
  messenger->shared->activity.wait_for(lock, timeout);
  --messenger->shared->waiting;
}
