// The thirty functions of the engine library's C interface, as the stand-in
// implements them. See engine_c_api.h for the conventions.
#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "base/whole_line.h"
#include "embedding/engine_c_api.h"
#include "engine_standin/internal/engine.h"
#include "engine_standin/internal/platform.h"
#include "engine_standin/standin_testing.h"

namespace flutter_standin {
namespace {

// Paths a real engine needs before it can start.
bool DataIsPresent(const FlutterDesktopEngineProperties& properties,
                   std::string* application_file) {
  // A missing path fails at once, before anything is resolved; the checks below instead all run
  // and report.
  if (properties.assets_path == nullptr ||
      properties.icu_data_path == nullptr ||
      properties.aot_library_path == nullptr) {
    vellmaris::WriteWholeLine(stderr,
                              "engine stand-in: a data path is missing");
    return false;
  }
  // The application path is written to the caller's string before any check.
  const std::string assets = ResolveDataPath(properties.assets_path);
  const std::string icu_data = ResolveDataPath(properties.icu_data_path);
  *application_file = ResolveDataPath(properties.aot_library_path);
  // Every check runs even after one fails, so stderr names each absent path in a single attempt.
  bool present = true;
  if (!IsDirectory(assets)) {
    vellmaris::WriteWholeLine(
        stderr, "engine stand-in: assets folder not found: " + assets);
    present = false;
  }
  if (!IsFile(icu_data)) {
    vellmaris::WriteWholeLine(
        stderr, "engine stand-in: ICU data not found: " + icu_data);
    present = false;
  }
  if (!IsFile(*application_file)) {
    vellmaris::WriteWholeLine(
        stderr, "engine stand-in: application not found: " + *application_file);
    present = false;
  }
  return present;
}

// The engine behind `messenger`, or null once it is gone.
// REQUIRES: the messenger's lock held.
FlutterDesktopEngine* EngineBehind(FlutterDesktopMessengerRef messenger) {
  // Reads the engine pointer kept in the messenger's shared state; callers test it for null to
  // learn whether the engine is gone.
  return EngineMessenger(messenger)->shared->engine;
}

// The same recursive mutex FlutterDesktopMessengerLock takes, so a thread already holding it can
// still send or register.
std::recursive_mutex& LockOf(FlutterDesktopMessengerRef messenger) {
  return EngineMessenger(messenger)->shared->mutex;
}

}  // namespace
}  // namespace flutter_standin

using flutter_standin::CallCounter;

FlutterDesktopEngineRef FlutterDesktopEngineCreate(
    const FlutterDesktopEngineProperties* properties) {
  // Each entry point counts its calls in a counter named after it; the static reference looks the
  // counter up on the first call only, and static initialization is thread-safe for concurrent
  // first calls.
  static std::atomic<int>& calls = CallCounter("EngineCreate");
  ++calls;
  // Recorded before any failure path, so tests can read the properties even when creation fails.
  flutter_standin::RecordEngineProperties(properties);
  // A requested failure returns null before the data paths are checked.
  if (flutter_standin::TakeEngineCreateFailure()) {
    return nullptr;
  }
  std::string application_file;
  if (properties == nullptr ||
      !flutter_standin::DataIsPresent(*properties, &application_file)) {
    return nullptr;
  }
  std::vector<std::string> arguments;
  // max(0, argc) keeps a negative count from becoming a huge size_t reservation; the loop then
  // adds nothing for it.
  arguments.reserve(
      static_cast<size_t>(std::max(0, properties->entrypoint_argc)));
  for (int32_t i = 0; i < properties->entrypoint_argc; ++i) {
    arguments.emplace_back(properties->entrypoint_argv[i]);
  }
  // The caller gets ownership through the raw handle; FlutterDesktopEngineDestroy, or a view
  // controller that takes the engine, deletes it.
  return std::make_unique<FlutterDesktopEngine>(std::move(arguments),
                                                std::move(application_file))
      .release();
}

bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  static std::atomic<int>& calls = CallCounter("EngineDestroy");
  ++calls;
  // Adopting the pointer deletes the engine on return; null deletes nothing, and the result is
  // true either way.
  std::unique_ptr<FlutterDesktopEngine> owned(engine);
  return true;
}

FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(
    FlutterDesktopEngineRef engine) {
  static std::atomic<int>& calls = CallCounter("EngineGetMessenger");
  ++calls;
  // A null engine gives a null messenger rather than failing.
  return engine != nullptr ? engine->messenger() : nullptr;
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(
    FlutterDesktopEngineRef engine, const char* plugin_name) {
  static std::atomic<int>& calls = CallCounter("EngineGetPluginRegistrar");
  ++calls;
  if (engine == nullptr || plugin_name == nullptr) {
    return nullptr;
  }
  return engine->PluginRegistrar(plugin_name);
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) {
  static std::atomic<int>& calls = CallCounter("EngineReloadSystemFonts");
  ++calls;
  if (engine != nullptr) {
    engine->ReloadSystemFonts();
  }
}

void FlutterDesktopEngineSetNextFrameCallback(FlutterDesktopEngineRef engine,
                                              FlutterDesktopCallback callback,
                                              void* user_data) {
  static std::atomic<int>& calls = CallCounter("EngineSetNextFrameCallback");
  ++calls;
  if (engine != nullptr) {
    engine->SetNextFrameCallback(callback, user_data);
  }
}

FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(
    int32_t width, int32_t height, FlutterDesktopEngineRef engine) {
  static std::atomic<int>& calls = CallCounter("ViewControllerCreate");
  ++calls;
  // The engine is ours from here on, whatever happens.
  std::unique_ptr<FlutterDesktopEngine> owned(engine);
  // A requested failure is used up even without an engine.
  if (flutter_standin::TakeViewControllerCreateFailure() || !owned) {
    return nullptr;
  }
  // The controller is made before the window, but the engine moves into it only once the window
  // exists.
  auto controller = std::make_unique<FlutterDesktopViewController>();
  controller->view.window =
      flutter_standin::CreateViewWindow(owned.get(), width, height);
  // Returning here drops both the controller and owned, so the engine is deleted too.
  if (!controller->view.window) {
    return nullptr;
  }
  controller->engine = std::move(owned);
  // AttachView runs after the move, so the engine is given its controller and size only when the
  // controller is complete.
  controller->engine->AttachView(controller.get(), width, height);
  return controller.release();
}

void FlutterDesktopViewControllerDestroy(
    FlutterDesktopViewControllerRef controller) {
  static std::atomic<int>& calls = CallCounter("ViewControllerDestroy");
  ++calls;
  // A null controller is accepted and does nothing.
  std::unique_ptr<FlutterDesktopViewController> owned(controller);
  if (!owned) {
    return;
  }
  // The engine hears the view is gone while window and engine both still exist; the window goes
  // next, before the engine it was created for; the controller itself is deleted when owned leaves
  // scope.
  owned->engine->DetachView();
  owned->view.window.reset();
  owned->engine.reset();
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  static std::atomic<int>& calls = CallCounter("ViewControllerGetView");
  ++calls;
  // The view is a member of the controller, so the pointer stays good only as long as the
  // controller.
  return controller != nullptr ? &controller->view : nullptr;
}

void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef controller) {
  static std::atomic<int>& calls = CallCounter("ViewControllerForceRedraw");
  ++calls;
  // Both the engine and the window are asked for a frame.
  if (controller != nullptr) {
    controller->engine->RequestFrame();
    controller->view.window->RequestFrame();
  }
}

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result) {
  static std::atomic<int>& calls =
      CallCounter("ViewControllerHandleTopLevelWindowProc");
  ++calls;
  if (controller == nullptr || result == nullptr) {
    return false;
  }
  // A result scripted on the engine for this message answers first, and the window never sees that
  // message.
  if (std::optional<LRESULT> scripted =
          controller->engine->TopLevelResultFor(message)) {
    *result = *scripted;
    return true;
  }
  return controller->view.window->HandleTopLevelMessage(hwnd, message, wparam,
                                                        lparam, result);
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) {
  static std::atomic<int>& calls = CallCounter("ViewGetHWND");
  ++calls;
  // A view without a window gives a null HWND.
  return view != nullptr && view->window ? view->window->hwnd() : nullptr;
}

UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  static std::atomic<int>& calls = CallCounter("GetDpiForMonitor");
  ++calls;
  return flutter_standin::MonitorDpi(monitor);
}

void FlutterDesktopResyncOutputStreams() {
  static std::atomic<int>& calls = CallCounter("ResyncOutputStreams");
  ++calls;
  // The stand-in writes through the C streams, which the host has rebound.
  std::ios::sync_with_stdio(true);
}

namespace flutter_standin {
namespace {

// A message the host sends to the application side; false when the engine
// refuses it (gone, or told to refuse).
bool SendToApplication(FlutterDesktopMessengerRef messenger,
                       const char* channel, const uint8_t* message,
                       size_t message_size, FlutterDesktopBinaryReply reply,
                       void* user_data) {
  // Held across the null check and the hand-off, the same lock MessengerIsAvailable and
  // MessengerSetCallback take.
  std::lock_guard<std::recursive_mutex> lock(LockOf(messenger));
  FlutterDesktopEngine* engine = EngineBehind(messenger);
  if (engine == nullptr) {
    return false;
  }
  // Null and empty stay apart: a null message becomes an absent optional, while a non-null pointer
  // with size 0 gives an empty vector.
  std::optional<std::vector<uint8_t>> bytes;
  if (message != nullptr) {
    bytes.emplace(message, message + message_size);
  }
  return engine->ReceiveFromHost(channel, std::move(bytes), reply, user_data);
}

}  // namespace
}  // namespace flutter_standin

// Without a reply, null reply and user data go through the same path as a send with reply.
bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger,
                                 const char* channel, const uint8_t* message,
                                 size_t message_size) {
  static std::atomic<int>& calls = CallCounter("MessengerSend");
  ++calls;
  return flutter_standin::SendToApplication(messenger, channel, message,
                                            message_size, nullptr, nullptr);
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger,
                                          const char* channel,
                                          const uint8_t* message,
                                          size_t message_size,
                                          FlutterDesktopBinaryReply reply,
                                          void* user_data) {
  static std::atomic<int>& calls = CallCounter("MessengerSendWithReply");
  ++calls;
  return flutter_standin::SendToApplication(messenger, channel, message,
                                            message_size, reply, user_data);
}

void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_size) {
  static std::atomic<int>& calls = CallCounter("MessengerSendResponse");
  ++calls;
  std::lock_guard<std::recursive_mutex> lock(
      flutter_standin::LockOf(messenger));
  // A response after the engine is gone is dropped with no sign to the caller.
  if (FlutterDesktopEngine* engine = flutter_standin::EngineBehind(messenger)) {
    engine->ReceiveResponse(handle, data, data_size);
  }
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger,
                                        const char* channel,
                                        FlutterDesktopMessageCallback callback,
                                        void* user_data) {
  static std::atomic<int>& calls = CallCounter("MessengerSetCallback");
  ++calls;
  // Registration is refused once the engine is gone; a null callback removes the channel's entry,
  // and removing an absent one does nothing.
  FlutterDesktopMessenger::Shared* shared =
      flutter_standin::EngineMessenger(messenger)->shared.get();
  std::lock_guard<std::recursive_mutex> lock(shared->mutex);
  if (shared->engine == nullptr) {
    return;
  }
  if (callback == nullptr) {
    shared->callbacks.erase(channel);
  } else {
    shared->callbacks[channel] = {callback, user_data};
  }
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(
    FlutterDesktopMessengerRef messenger) {
  static std::atomic<int>& calls = CallCounter("MessengerAddRef");
  ++calls;
  // Only the count changes; fetch_add needs no lock.
  messenger->references.fetch_add(1);
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  static std::atomic<int>& calls = CallCounter("MessengerRelease");
  ++calls;
  flutter_standin::ReleaseMessenger(messenger);
}

FlutterDesktopMessengerRef FlutterDesktopMessengerLock(
    FlutterDesktopMessengerRef messenger) {
  static std::atomic<int>& calls = CallCounter("MessengerLock");
  ++calls;
  // Leaves the mutex held until FlutterDesktopMessengerUnlock; each Lock needs its own Unlock on
  // the same thread, since a recursive mutex is released only by its owner.
  flutter_standin::EngineMessenger(messenger)->shared->mutex.lock();
  return messenger;
}

void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger) {
  static std::atomic<int>& calls = CallCounter("MessengerUnlock");
  ++calls;
  flutter_standin::EngineMessenger(messenger)->shared->mutex.unlock();
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  static std::atomic<int>& calls = CallCounter("MessengerIsAvailable");
  ++calls;
  FlutterDesktopMessenger::Shared* shared =
      flutter_standin::EngineMessenger(messenger)->shared.get();
  std::lock_guard<std::recursive_mutex> lock(shared->mutex);
  // Available means the shared state still points at an engine.
  return shared->engine != nullptr;
}

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  static std::atomic<int>& calls = CallCounter("PluginRegistrarGetMessenger");
  ++calls;
  return registrar->engine->messenger();
}

FlutterDesktopTextureRegistrarRef FlutterDesktopRegistrarGetTextureRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  static std::atomic<int>& calls = CallCounter("RegistrarGetTextureRegistrar");
  ++calls;
  return registrar->engine->texture_registrar();
}

FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar) {
  static std::atomic<int>& calls = CallCounter("PluginRegistrarGetView");
  ++calls;
  // No controller means no view, so plugins on an engine without one get null.
  FlutterDesktopViewController* controller = registrar->engine->controller();
  return controller != nullptr ? &controller->view : nullptr;
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback) {
  static std::atomic<int>& calls =
      CallCounter("PluginRegistrarSetDestructionHandler");
  ++calls;
  // Only stored; a later call replaces the handler.
  registrar->destruction_handler = callback;
}

int64_t FlutterDesktopTextureRegistrarRegisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar,
    const FlutterDesktopTextureInfo* info) {
  static std::atomic<int>& calls =
      CallCounter("TextureRegistrarRegisterExternalTexture");
  ++calls;
  // Ids come from a per-registrar counter that only increases, so an id is not handed out again
  // after unregistering.
  const int64_t id = texture_registrar->next_texture_id++;
  texture_registrar->textures[id] = *info;
  return id;
}

bool FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id) {
  static std::atomic<int>& calls =
      CallCounter("TextureRegistrarMarkExternalTextureFrameAvailable");
  ++calls;
  // Reports only whether the id is registered; nothing else happens for the frame.
  return texture_registrar->textures.count(texture_id) > 0;
}

void FlutterDesktopTextureRegistrarUnregisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    FlutterDesktopCallback callback, void* user_data) {
  static std::atomic<int>& calls =
      CallCounter("TextureRegistrarUnregisterExternalTexture");
  ++calls;
  // An unknown id erases nothing, yet the callback is still recorded and run.
  texture_registrar->textures.erase(texture_id);
  // Recorded even when null; a non-null callback runs at once on the calling thread, before this
  // returns.
  flutter_standin::RecordUnregisterCallback(callback, user_data);
  if (callback != nullptr) {
    callback(user_data);
  }
}
