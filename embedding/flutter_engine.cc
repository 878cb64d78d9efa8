#include "embedding/flutter_engine.h"

#include <cstdio>
#include <vector>

#include "base/assertion.h"
#include "base/whole_line.h"

namespace flutter {

FlutterEngine::FlutterEngine(const EngineProject& project) {
  std::vector<const char*> arguments;
  arguments.reserve(project.entrypoint_arguments().size());
  for (const std::string& argument : project.entrypoint_arguments()) {
    arguments.push_back(argument.c_str());
  }

  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = project.assets_folder().c_str();
  properties.icu_data_path = project.icu_data_file().c_str();
  properties.aot_library_path = project.aot_library_file().c_str();
  properties.entrypoint_name = project.entrypoint_name().c_str();
  properties.entrypoint_argc = static_cast<int32_t>(arguments.size());
  properties.entrypoint_argv = arguments.empty() ? nullptr : arguments.data();
  properties.engine_option_1 = project.engine_option_1();
  properties.engine_option_2 = project.engine_option_2();

  engine_ = FlutterDesktopEngineCreate(&properties);
  messenger_ = std::make_unique<BinaryMessengerImpl>(
      FlutterDesktopEngineGetMessenger(engine_));
}

FlutterEngine::~FlutterEngine() {
  if (engine_ != nullptr && owns_engine_) {
    FlutterDesktopEngineDestroy(engine_);
  }
  engine_ = nullptr;
  // The members go next: the callback, then the messenger.
}

FlutterDesktopPluginRegistrarRef FlutterEngine::GetPluginRegistrar(
    const std::string& plugin_name) {
  if (engine_ == nullptr) {
    // The object layer's fixed text, kept word for word: "Run" is the
    // wrapper's name for starting an engine, which this host does elsewhere.
    vellmaris::WriteWholeLine(stderr,
                              "Cannot get plugin registrar on an engine that "
                              "isn't running; call Run first.");
    return nullptr;
  }
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void FlutterEngine::ReloadSystemFonts() {
  FlutterDesktopEngineReloadSystemFonts(engine_);
}

void FlutterEngine::SetNextFrameCallback(std::function<void()> callback) {
  VELLMARIS_DCHECK(callback != nullptr);
  next_frame_callback_ = std::move(callback);
  FlutterDesktopEngineSetNextFrameCallback(engine_, OnNextFrame, this);
}

FlutterDesktopEngineRef FlutterEngine::HandOverEngine() {
  owns_engine_ = false;
  return engine_;
}

void FlutterEngine::OnNextFrame(void* user_data) {
  auto* self = static_cast<FlutterEngine*>(user_data);
  // Moved out first, so the callback runs once even if it sets a new one.
  std::function<void()> callback = std::move(self->next_frame_callback_);
  self->next_frame_callback_ = nullptr;
  if (callback) {
    callback();
  }
}

}  // namespace flutter
