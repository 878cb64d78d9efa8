// The registrant the shell's tests link instead of the plugin libraries: it
// asks for the same sixteen registrars and records what it was given.
#include "shell/testing/recording_registrant.h"

#include "shell/plugin_registrant.h"

std::vector<FlutterDesktopPluginRegistrarRef>& RecordedRegistrars() {
  static std::vector<FlutterDesktopPluginRegistrarRef> registrars;
  return registrars;
}

void RegisterAllPlugins(flutter::PluginRegistry* registry) {
  RecordedRegistrars().push_back(registry->GetPluginRegistrar("TestPlugin"));
}
