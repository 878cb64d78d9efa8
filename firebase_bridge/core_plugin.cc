/*
 * Implements the plugin's host calls on top of the app core: message options are converted into
 * firebase::AppOptions for App::Create, and each created app is described back as a
 * CoreInitializeResponse. The response carries the app's options converted back and one constants
 * entry per plugin in the process-wide registry. InitializeCore lists every app and, on any call
 * after this object's first, first tells each registered plugin. A failed creation answers an
 * error naming the required fields still empty after the desktop configuration file was consulted.
 * The resource and three app-setting calls answer at once.
 */
#include "firebase_bridge/core_plugin.h"

#include <iterator>
#include <string>
#include <vector>

#include "firebase_app/desktop_config.h"
#include "firebase_app/library_registry.h"
#include "firebase_bridge/entry_points.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

// The three identifiers an app cannot do without, as the application side
// names them.
std::vector<std::string> MissingRequiredFields(
    const firebase::AppOptions& options) {
  // Reads the first character of each text, so the getters must return non-null texts. The
  // messaging sender ID is not checked. Names are collected in this fixed order.
  std::vector<std::string> missing;
  if (*options.api_key() == '\0') {
    missing.push_back("api_key");
  }
  if (*options.app_id() == '\0') {
    missing.push_back("app_id");
  }
  if (*options.project_id() == '\0') {
    missing.push_back("project_id");
  }
  return missing;
}

// "a.json or b.json": the desktop configuration file's names, in the order
// they are looked up.
std::string ConfigFileNamesText() {
  std::string text;
  // Separators: nothing before the first name, " or " before the last, ", " otherwise. With three
  // names: "a, b or c"; with one, just "a".
  const size_t count = std::size(firebase::kConfigFileNames);
  for (size_t i = 0; i < count; ++i) {
    text += i == 0 ? "" : i + 1 == count ? " or " : ", ";
    text += firebase::kConfigFileNames[i];
  }
  return text;
}

// `checked` is what validation left: the request's options filled from the
// desktop configuration file where it could.
FlutterError InvalidOptionsError(const std::string& app_name,
                                 const firebase::AppOptions& checked) {
  // The details list holds the same names in the same order as the message, e.g. "Missing: app_id,
  // project_id (".
  const std::vector<std::string> missing = MissingRequiredFields(checked);
  std::string names;
  ValueList details;
  for (const std::string& name : missing) {
    names += (names.empty() ? "" : ", ") + name;
    details.emplace_back(name);
  }
  return FlutterError(
      kInvalidOptionsErrorCode,
      "Cannot create app " + app_name +
          ": app ID, API key and project ID are required. Missing: " + names +
          " (neither in the options nor supplied by the desktop configuration "
          "file, " +
          ConfigFileNamesText() + " in the working directory).",
      EncodableValue(std::move(details)));
}

}  // namespace

// A function-local static is built on first call, so plugins of other modules can register
// whenever they first call in.
std::map<std::string, FlutterFirebasePlugin*>& FirebasePluginRegistry() {
  static std::map<std::string, FlutterFirebasePlugin*> registry;
  return registry;
}

void FirebaseCorePlugin::RegisterWithRegistrar(
    flutter::PluginRegistrarWindows* registrar) {
  // plugin.get() is taken for both host APIs before ownership moves to the registrar; after the
  // move, plugin is null.
  auto plugin = std::make_unique<FirebaseCorePlugin>();
  FirebaseCoreHostApi::InstallHandlers(registrar->GetMessenger(), plugin.get());
  FirebaseAppHostApi::InstallHandlers(registrar->GetMessenger(), plugin.get());
  registrar->AdoptPlugin(std::move(plugin));
  firebase::RegisterLibrary(core_library_name.c_str(), kBridgeVersion);
}

// Only database URL, tracking ID and storage bucket are read of the optional fields; absent ones
// leave the AppOptions default.
firebase::AppOptions FirebaseCorePlugin::AppOptionsFromMessage(
    const CoreFirebaseOptions& options) {
  // The setters take NUL-terminated texts: a text is cut at an embedded NUL.
  firebase::AppOptions app_options;
  app_options.set_api_key(options.api_key().c_str());
  app_options.set_app_id(options.app_id().c_str());
  if (options.database_url()) {
    app_options.set_database_url(options.database_url()->c_str());
  }
  if (options.tracking_id()) {
    app_options.set_tracking_id(options.tracking_id()->c_str());
  }
  app_options.set_messaging_sender_id(options.messaging_sender_id().c_str());
  app_options.set_project_id(options.project_id().c_str());
  if (options.storage_bucket()) {
    app_options.set_storage_bucket(options.storage_bucket()->c_str());
  }
  return app_options;
}

// Empty database URL or storage bucket texts become absent fields rather than empty texts.
CoreFirebaseOptions FirebaseCorePlugin::MessageOptionsFromApp(
    const firebase::AppOptions& options) {
  CoreFirebaseOptions message(options.api_key(), options.app_id(),
                              options.messaging_sender_id(),
                              options.project_id());
  if (*options.database_url() != '\0') {
    message.set_database_url(std::string(options.database_url()));
  }
  // The tracking ID is never reported back.
  if (*options.storage_bucket() != '\0') {
    message.set_storage_bucket(std::string(options.storage_bucket()));
  }
  return message;
}

// One entry per registered plugin, keyed by its name, holding that plugin's map for this app;
// std::map orders the entries by name.
ValueMap FirebaseCorePlugin::PluginConstantsFor(const firebase::App& app) {
  ValueMap constants;
  for (const auto& [name, plugin] : FirebasePluginRegistry()) {
    constants[EncodableValue(name)] =
        EncodableValue(plugin->ConstantsForApp(app));
  }
  return constants;
}

CoreInitializeResponse FirebaseCorePlugin::ResponseForApp(
    const firebase::App& app) {
  // Built in the arguments, so that the options record is moved only once.
  return CoreInitializeResponse(app.name(),
                                MessageOptionsFromApp(app.options()),
                                PluginConstantsFor(app));
}

void FirebaseCorePlugin::InitializeApp(
    const std::string& app_name,
    const CoreFirebaseOptions& initialize_app_request,
    std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) {
  // Create ignores the options of a name already registered, and apps live
  // until the process ends: for an app found here they are not converted.
  const bool exists = firebase::App::Find(app_name.c_str()) != nullptr;
  firebase::AppOptions checked;
  // For an existing name, default options are passed; the test shows Create then answers the
  // existing app, logging that options are not applied. `checked` receives the options validation
  // used.
  const firebase::App* app = firebase::App::Create(
      exists ? firebase::AppOptions()
             : AppOptionsFromMessage(initialize_app_request),
      app_name.c_str(), &checked);
  // A null app means nothing was created; the error reports what `checked` still lacks.
  if (app == nullptr) {
    result(InvalidOptionsError(app_name, checked));
    return;
  }
  result(ResponseForApp(*app));
}

void FirebaseCorePlugin::InitializeCore(
    std::function<void(ErrorOr<ValueList> reply)> result) {
  // The first call on this object notifies nobody; every later call notifies each registered
  // plugin before the list is built.
  if (core_initialized_) {
    for (const auto& [name, plugin] : FirebasePluginRegistry()) {
      plugin->CoreReinitialized();
    }
  }
  core_initialized_ = true;
  ValueList responses;
  // Responses follow the order ListApps returns, one per app.
  for (const firebase::App* app : firebase::App::ListApps()) {
    responses.emplace_back(CustomValue(ResponseForApp(*app)));
  }
  result(std::move(responses));
}

void FirebaseCorePlugin::OptionsFromResource(
    std::function<void(ErrorOr<CoreFirebaseOptions> reply)> result) {
  // Left unanswered, the application would wait forever.
  result(
      FlutterError(kNoOptionsResourceErrorCode,
                   "This platform has no options resource: pass the options to "
                   "initializeApp, or place " +
                       std::string(firebase::kConfigFileNames[0]) +
                       " in the working directory."));
}

void FirebaseCorePlugin::SetAutomaticDataCollectionEnabled(
    const std::string& app_name, bool enabled, Result result) {
  // Arguments are unused; std::nullopt is the success answer.
  result(std::nullopt);
}

void FirebaseCorePlugin::SetAutomaticResourceManagementEnabled(
    const std::string& app_name, bool enabled, Result result) {
  // Success without changing the app.
  result(std::nullopt);
}

void FirebaseCorePlugin::Delete(const std::string& app_name, Result result) {
  // The app is not deleted, and an unknown name also answers success.
  result(std::nullopt);
}

}  // namespace firebase_core_windows
