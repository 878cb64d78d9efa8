// The process-wide table that keeps exactly one registrar wrapper per
// registrar handle and destroys it when the engine library reports the
// registrar gone. REQUIRES: used on the platform thread only.
#pragma once

#include <map>
#include <memory>

#include "base/no_destructor.h"
#include "embedding/engine_c_api.h"
#include "embedding/plugin_registrar.h"

namespace flutter {

class RegistrarDirectory {
 public:
  static RegistrarDirectory& Instance();

  // The wrapper for `registrar`, created on first use; the directory keeps
  // ownership. Installs ForgetRegistrar as the destruction handler every time.
  PluginRegistrarWindows* RegistrarFor(
      FlutterDesktopPluginRegistrarRef registrar);

  // The engine library's destruction handler: destroys the wrapper, if any.
  static void ForgetRegistrar(FlutterDesktopPluginRegistrarRef registrar);

 private:
  RegistrarDirectory() = default;
  friend class vellmaris::NoDestructor<RegistrarDirectory>;

  std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>>
      registrars_;
};

}  // namespace flutter
