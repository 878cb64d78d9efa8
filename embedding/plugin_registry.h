// Hands out the engine's plugin registrar for a plugin name.
#pragma once

#include <string>

#include "embedding/engine_c_api.h"

namespace flutter {

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  // Null when there is no running engine.
  virtual FlutterDesktopPluginRegistrarRef GetPluginRegistrar(
      const std::string& plugin_name) = 0;
};

}  // namespace flutter
