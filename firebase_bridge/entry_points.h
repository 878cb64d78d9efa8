// The bridge's two exported entry points. They keep C++ linkage on purpose:
// modules that import them bind to the decorated names of exactly these
// parameter types.
#pragma once

#include <string>

#include "embedding/engine_c_api.h"
#include "firebase_bridge/core_plugin.h"

#if defined(_WIN32)
#define FIREBASE_CORE_EXPORT __declspec(dllexport)
#else
#define FIREBASE_CORE_EXPORT __attribute__((visibility("default")))
#endif

namespace firebase_core_windows {

// "flutter-fire-core": the bridge's name in the library registry.
extern const std::string core_library_name;
inline constexpr char kBridgeVersion[] = "4.10.0";

}  // namespace firebase_core_windows

// Registers the bridge with the engine's registrar for it.
FIREBASE_CORE_EXPORT void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

// Announces a cloud plugin of another module; a name registered again gets
// the new plugin. The plugin is not owned and must live until the process
// ends. A null plugin is ignored (with a warning).
FIREBASE_CORE_EXPORT void RegisterFlutterFirebasePlugin(
    const std::string& plugin_name,
    firebase_core_windows::FlutterFirebasePlugin* plugin);
