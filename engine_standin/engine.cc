#include "engine_standin/internal/engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>

#include "base/hex.h"
#include "base/whole_line.h"
#include "engine_standin/internal/platform.h"
#include "engine_standin/readable_transcript.h"
#include "engine_standin/standin_testing.h"

namespace flutter_standin {
namespace {

constexpr char kScenarioArgument[] = "--scenario=";
constexpr char kExitWhenDoneArgument[] = "--exit-when-done";
// Texts in the window are cut to this many bytes; the transcript keeps them.
constexpr size_t kWindowTextBytes = 24;
// The window shows the newest lines that fit, and keeps no more than this
// many of them (twice as many at most, between trims): a long run's memory
// stays flat, while the transcript on standard output stays whole.
constexpr size_t kWindowLineCount = 1000;
// A plain line longer than this (the hex of a large message) shows its
// start in the window.
constexpr size_t kWindowLineBytes = 512;

}  // namespace

const FlutterDesktopMessageResponseHandle* ResponseHandleFor(
    uint64_t delivery) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a delivery number, never dereferenced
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
    std::vector<std::string> entrypoint_arguments, std::string application_file)
    : arguments_(std::move(entrypoint_arguments)),
      readable_transcript_(
          std::find(arguments_.begin(), arguments_.end(),
                    flutter_standin::kReadableTranscriptArgument) !=
          arguments_.end()),
      application_file_(std::move(application_file)),
      // The engine holds the first reference; the last Release frees it.
      messenger_(std::make_unique<FlutterDesktopMessenger>().release()) {
  messenger_->shared = std::make_unique<FlutterDesktopMessenger::Shared>();
  messenger_->shared->engine = this;
}

FlutterDesktopEngine::~FlutterDesktopEngine() {
  runner_.reset();
  std::vector<PendingReply> owed;
  {
    // From here on every response is dropped and every send refused.
    std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
    messenger_->shared->engine = nullptr;
    messenger_->shared->callbacks.clear();
    owed.swap(pending_replies_);
  }
  // The application side is gone: every reply still owed arrives empty, so
  // the host can free what it attached to it. Before the plugins go, since
  // a reply may belong to one of them.
  for (const PendingReply& pending : owed) {
    pending.reply(nullptr, 0, pending.user_data);
  }
  for (FlutterDesktopPluginRegistrar* registrar : registrar_order_) {
    if (registrar->destruction_handler != nullptr) {
      registrar->destruction_handler(registrar);
    }
  }
  registrars_.clear();
  {
    std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
    deliveries_.clear();
  }
  flutter_standin::ReleaseMessenger(messenger_);
}

void FlutterDesktopEngine::Start() {
  if (started_) {
    return;
  }
  started_ = true;
  for (size_t i = 0; i < arguments_.size(); ++i) {
    AddTranscriptLine("arg " + std::to_string(i) + " " +
                      (arguments_[i].empty()
                           ? std::string("-")
                           : vellmaris::ToHex(reinterpret_cast<const uint8_t*>(
                                                  arguments_[i].data()),
                                              arguments_[i].size())));
  }
}

void FlutterDesktopEngine::AttachView(FlutterDesktopViewController* controller,
                                      int32_t width, int32_t height) {
  controller_ = controller;
  Start();
  AddTranscriptLine("view " + std::to_string(width) + " " +
                    std::to_string(height));
}

void FlutterDesktopEngine::DetachView() {
  runner_.reset();
  controller_ = nullptr;
}

void FlutterDesktopEngine::AddTranscriptLine(const std::string& line) {
  std::optional<std::string> readable;
  if (readable_transcript_) {
    readable = flutter_standin::ReadableLineFor(line);
  }
  // A line and its readable line go out in one write, so that nothing
  // another thread prints can come between them.
  flutter_standin::WriteTranscriptLine(readable ? line + "\n" + *readable
                                                : line);
  if (readable) {
    window_lines_.push_back(flutter_standin::WithoutPayload(line));
    window_lines_.push_back(*flutter_standin::ReadableLineFor(
        line, flutter::TextOptions{flutter_standin::kWindowTextBytes}));
  } else if (line.size() > flutter_standin::kWindowLineBytes) {
    // Cut before a whole character, then an ellipsis (U+2026).
    size_t cut = flutter_standin::kWindowLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    window_lines_.push_back(line.substr(0, cut) + "\xE2\x80\xA6");
  } else {
    window_lines_.push_back(line);
  }
  if (window_lines_.size() >= 2 * flutter_standin::kWindowLineCount) {
    window_lines_.erase(
        window_lines_.begin(),
        window_lines_.end() - flutter_standin::kWindowLineCount);
  }
  // Until the first frame the view shows nothing of the application; that
  // frame repaints it with every line so far. Each repaint request is a
  // round trip to the window system, and start-up adds a line per plugin.
  if (controller_ != nullptr && frames_drawn_ > 0) {
    ++repaints_requested_;
    controller_->view.window->Repaint();
  }
}

FlutterDesktopPluginRegistrar* FlutterDesktopEngine::PluginRegistrar(
    const std::string& plugin_name) {
  AddTranscriptLine("registrar " + plugin_name);
  auto& registrar = registrars_[plugin_name];
  if (!registrar) {
    registrar = std::make_unique<FlutterDesktopPluginRegistrar>();
    registrar->engine = this;
    registrar->plugin_name = plugin_name;
    registrar_order_.push_back(registrar.get());
  }
  return registrar.get();
}

void FlutterDesktopEngine::SetNextFrameCallback(FlutterDesktopCallback callback,
                                                void* user_data) {
  next_frame_callback_ = callback;
  next_frame_user_data_ = user_data;
}

void FlutterDesktopEngine::DrawFrame() {
  if (!frame_requested_) {
    return;
  }
  frame_requested_ = false;
  ++frames_drawn_;
  if (controller_ != nullptr) {
    ++repaints_requested_;
    controller_->view.window->Repaint();
  }
  if (next_frame_callback_ != nullptr) {
    const FlutterDesktopCallback callback = next_frame_callback_;
    void* user_data = next_frame_user_data_;
    next_frame_callback_ = nullptr;
    next_frame_user_data_ = nullptr;
    callback(user_data);
  }
  if (frames_drawn_ == 1 && controller_ != nullptr) {
    controller_->view.window->FirstFrameShown();
  }
}

std::optional<LRESULT> FlutterDesktopEngine::TopLevelResultFor(
    UINT message) const {
  auto scripted = top_level_results_.find(message);
  if (scripted == top_level_results_.end()) {
    return std::nullopt;
  }
  return scripted->second;
}

void FlutterDesktopEngine::StartApplication() {
  if (runner_ != nullptr || controller_ == nullptr) {
    return;
  }
  std::string scenario_path = application_file_;
  bool close_when_done = false;
  for (const std::string& argument : arguments_) {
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
  runner_ = std::make_unique<ScenarioRunner>(
      std::move(scenario), this,
      [this](const std::string& line) { AddTranscriptLine(line); },
      close_when_done);
  controller_->view.window->ScheduleRunner(std::chrono::milliseconds(0));
}

std::optional<std::chrono::steady_clock::duration>
FlutterDesktopEngine::AdvanceApplication() {
  if (runner_ == nullptr) {
    return std::nullopt;
  }
  return runner_->Advance(ScenarioRunner::Clock::now());
}

bool FlutterDesktopEngine::ReceiveFromHost(
    const std::string& channel, std::optional<std::vector<uint8_t>> message,
    FlutterDesktopBinaryReply reply, void* user_data) {
  if (refuse_sends_) {
    return false;
  }
  sent_messages_.push_back({channel, std::move(message), reply != nullptr});
  if (reply != nullptr) {
    pending_replies_.push_back({reply, user_data});
  }
  return true;
}

void FlutterDesktopEngine::ReceiveResponse(
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_size) {
  auto found = deliveries_.find(flutter_standin::DeliveryOf(handle));
  if (found == deliveries_.end() || !found->second.response_open) {
    vellmaris::WriteWholeLine(
        stderr, "engine stand-in: response for an unknown or answered message");
    return;
  }
  Delivery& delivery = found->second;
  if (delivery.forgotten) {
    // Too late for the transcript: nothing is left to keep.
    deliveries_.erase(found);
  } else {
    delivery.response_open = false;
    delivery.answered = true;
    if (data != nullptr) {
      delivery.answer.assign(data, data + data_size);
    }
  }
  messenger_->shared->Signal();
}

uint64_t FlutterDesktopEngine::Send(
    const std::string& channel,
    const std::optional<std::vector<uint8_t>>& message) {
  std::unique_lock<std::recursive_mutex> lock(messenger_->shared->mutex);
  const uint64_t id = next_delivery_++;
  Delivery& delivery = deliveries_[id];
  auto found = messenger_->shared->callbacks.find(channel);
  if (found == messenger_->shared->callbacks.end()) {
    delivery.unhandled = true;
    return id;
  }
  const FlutterDesktopMessenger::Callback callback = found->second;
  delivery.response_open = true;
  // The engine holds the delivery's messenger while the callback runs; the
  // host takes its own references on it.
  FlutterDesktopMessenger* delivery_messenger =
      std::make_unique<FlutterDesktopMessenger>().release();
  delivery_messenger->engine_messenger = messenger_;
  delivery_messenger->delivery = id;
  ++messenger_->references;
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
  std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
  auto found = deliveries_.find(id);
  if (found == deliveries_.end() || found->second.forgotten) {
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
  deliveries_.erase(found);
  return outcome;
}

void FlutterDesktopEngine::ForgetDelivery(uint64_t id) {
  std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
  auto found = deliveries_.find(id);
  if (found == deliveries_.end()) {
    return;
  }
  if (!found->second.response_open) {
    deliveries_.erase(found);
    return;
  }
  // The host still holds the response handle; its answer, if it comes, is
  // dropped then, and so is the entry.
  found->second.forgotten = true;
  found->second.answer.clear();
  found->second.answer.shrink_to_fit();
}

void FlutterDesktopEngine::DeliveryReleased(uint64_t id) {
  auto found = deliveries_.find(id);
  if (found == deliveries_.end()) {
    return;
  }
  if (found->second.forgotten) {
    deliveries_.erase(found);
    return;
  }
  found->second.released = true;
  // Nobody can answer it any more.
  found->second.response_open = false;
}

void FlutterDesktopEngine::RequestClose() {
  if (controller_ != nullptr) {
    controller_->view.window->CloseTopLevel();
  }
}

void FlutterDesktopEngine::WaitForActivity(
    std::chrono::steady_clock::duration timeout) {
  std::unique_lock<std::recursive_mutex> lock(messenger_->shared->mutex);
  ++messenger_->shared->waiting;
  messenger_->shared->activity.wait_for(lock, timeout);
  --messenger_->shared->waiting;
}

std::vector<FlutterDesktopEngine::SentMessage>
FlutterDesktopEngine::TakeSentMessages() {
  std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
  std::vector<SentMessage> taken;
  taken.swap(sent_messages_);
  return taken;
}

void FlutterDesktopEngine::AnswerPendingReplies(
    const std::vector<uint8_t>& answer) {
  std::vector<PendingReply> pending;
  {
    std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
    pending.swap(pending_replies_);
  }
  for (const PendingReply& reply : pending) {
    reply.reply(answer.data(), answer.size(), reply.user_data);
  }
}

void FlutterDesktopEngine::SetRefuseSends(bool refuse) {
  std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
  refuse_sends_ = refuse;
}

flutter_standin::Remembered FlutterDesktopEngine::RememberedDeliveries() const {
  std::lock_guard<std::recursive_mutex> lock(messenger_->shared->mutex);
  flutter_standin::Remembered remembered;
  remembered.deliveries = deliveries_.size();
  for (const auto& [id, delivery] : deliveries_) {
    remembered.open_responses += delivery.response_open ? 1 : 0;
  }
  return remembered;
}
