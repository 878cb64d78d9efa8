#include "firebase_bridge/entry_points.h"

#include "embedding/registrar_directory.h"
#include "firebase_app/log.h"

namespace firebase_core_windows {

// NOLINTNEXTLINE(cert-err58-cpp): failing before main is fatal anyway
const std::string core_library_name = "flutter-fire-core";

}  // namespace firebase_core_windows

void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  firebase_core_windows::FirebaseCorePlugin::RegisterWithRegistrar(
      flutter::RegistrarDirectory::Instance().RegistrarFor(registrar));
}

void RegisterFlutterFirebasePlugin(
    const std::string& plugin_name,
    firebase_core_windows::FlutterFirebasePlugin* plugin) {
  // Every use of the registry calls into its plugins.
  if (plugin == nullptr) {
    firebase::LogWarning("Ignoring a null plugin registered as %s.",
                         plugin_name.c_str());
    return;
  }
  firebase_core_windows::FirebasePluginRegistry()[plugin_name] = plugin;
}
