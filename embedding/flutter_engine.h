// Owns an engine of the engine library until a view controller takes it
// over, and hands out plugin registrars by plugin name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "embedding/binary_messenger_impl.h"
#include "embedding/engine_c_api.h"
#include "embedding/engine_project.h"
#include "embedding/plugin_registry.h"

namespace flutter {

class FlutterEngine : public PluginRegistry {
 public:
  // `project` is read during the call only.
  explicit FlutterEngine(const EngineProject& project);
  ~FlutterEngine() override;

  FlutterEngine(const FlutterEngine&) = delete;
  FlutterEngine& operator=(const FlutterEngine&) = delete;

  // Null, with a message on standard error, when no engine was created.
  FlutterDesktopPluginRegistrarRef GetPluginRegistrar(
      const std::string& plugin_name) override;

  void ReloadSystemFonts();

  // `callback` runs at most once, after the next frame; it replaces any
  // callback still waiting. REQUIRES: callback is not empty.
  void SetNextFrameCallback(std::function<void()> callback);

  // Gives up ownership: from now on this wrapper never destroys the engine.
  FlutterDesktopEngineRef HandOverEngine();

  BinaryMessenger* messenger() { return messenger_.get(); }

 private:
  static void OnNextFrame(void* user_data);

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  bool owns_engine_ = true;
  std::function<void()> next_frame_callback_;
};

}  // namespace flutter
