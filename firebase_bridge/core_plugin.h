// The plugin object behind the bridge's six channels: it creates apps from
// the application side's options, describes them back, and lets other cloud
// plugins add per-app values and hear of core re-initialisation.
#pragma once

#include <map>
#include <string>

#include "embedding/plugin_registrar.h"
#include "encoding/encodable_value.h"
#include "firebase_app/app.h"
#include "firebase_bridge/host_api.h"
#include "firebase_bridge/records.h"
#include "firebase_bridge/replies.h"

namespace firebase_core_windows {

// Implemented by cloud plugins built into other modules, which announce
// themselves with RegisterFlutterFirebasePlugin. The slot order is a contract
// with those modules' compiled objects: keep it.
class FlutterFirebasePlugin {
 public:
  // The first slot; this system never calls it.
  virtual void Reserved() {}
  // Values this plugin adds to the description of `app`.
  virtual flutter::ValueMap ConstantsForApp(const firebase::App& app) = 0;
  // The application initialised the core again.
  virtual void CoreReinitialized() = 0;

 protected:
  // Never destroyed through the registry, which does not own plugins.
  ~FlutterFirebasePlugin() = default;
};

// Plugin name to plugin, not owned; entries are never removed. Platform
// thread only.
std::map<std::string, FlutterFirebasePlugin*>& FirebasePluginRegistry();

// The error code InitializeApp answers when the options lack app ID, API key
// or project ID and the desktop configuration file cannot supply them. Its
// details list the names of the missing fields.
inline constexpr char kInvalidOptionsErrorCode[] = "invalid-app-options";
// The error code OptionsFromResource answers: this platform has no resource.
inline constexpr char kNoOptionsResourceErrorCode[] = "no-options-resource";

class FirebaseCorePlugin : public flutter::Plugin,
                           public FirebaseCoreHostApi,
                           public FirebaseAppHostApi {
 public:
  // Creates a plugin, installs its six channels on the registrar's messenger,
  // hands it to the registrar and records the bridge's library version.
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  FirebaseCorePlugin() = default;
  ~FirebaseCorePlugin() override = default;

  void InitializeApp(const std::string& app_name,
                     const CoreFirebaseOptions& initialize_app_request,
                     std::function<void(ErrorOr<CoreInitializeResponse> reply)>
                         result) override;
  void InitializeCore(
      std::function<void(ErrorOr<flutter::ValueList> reply)> result) override;
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions> reply)> result) override;

  // These change nothing and answer success: applications rely on it.
  void SetAutomaticDataCollectionEnabled(const std::string& app_name,
                                         bool enabled, Result result) override;
  void SetAutomaticResourceManagementEnabled(const std::string& app_name,
                                             bool enabled,
                                             Result result) override;
  void Delete(const std::string& app_name, Result result) override;

  static firebase::AppOptions AppOptionsFromMessage(
      const CoreFirebaseOptions& options);
  static CoreFirebaseOptions MessageOptionsFromApp(
      const firebase::AppOptions& options);
  static CoreInitializeResponse ResponseForApp(const firebase::App& app);
  static flutter::ValueMap PluginConstantsFor(const firebase::App& app);

 private:
  bool core_initialized_ = false;
};

}  // namespace firebase_core_windows
