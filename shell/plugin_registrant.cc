/*
 * Registers each native plugin with a newly created engine by walking a fixed table of name and
 * entry-point pairs. Fifteen entry points are declared below with C linkage, and the sixteenth
 * comes from the bridge header. RegisterAllPlugins asks the registry for a registrar under each
 * row's name and hands it straight to that row's function, in table order. The table is the only
 * state, and it is constant.
 */
#include "shell/plugin_registrant.h"

#include "embedding/engine_c_api.h"
#include "firebase_bridge/entry_points.h"

// The fifteen plugin libraries, imported at load time.
extern "C" {
// C linkage makes each name match the unmangled symbol its library exports; every signature must
// agree with the function pointer type in PluginRow, or the table rows will not compile.
void AudioplayersWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void DesktopDropPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void EmojiPickerFlutterPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void FileSelectorWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void FlutterSecureStorageWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void FlutterWebRTCPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void GalPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void GeolocatorWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void LocalAuthPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void PermissionHandlerWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void RecordWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void UrlLauncherWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
void WindowManagerPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
}

namespace {

// One table row: the name under which the registry is asked for a registrar, and the entry point
// that receives that registrar.
struct PluginRow {
  const char* name;
  void (*register_with_registrar)(FlutterDesktopPluginRegistrarRef);
};

// In ascending byte order of plugin name; the bridge is the fifth row.
constexpr PluginRow kPlugins[] = {
    {"AudioplayersWindowsPlugin",
     AudioplayersWindowsPluginRegisterWithRegistrar},
    {"DesktopDropPlugin", DesktopDropPluginRegisterWithRegistrar},
    {"EmojiPickerFlutterPluginCApi",
     EmojiPickerFlutterPluginCApiRegisterWithRegistrar},
    {"FileSelectorWindows", FileSelectorWindowsRegisterWithRegistrar},
    {"FirebaseCorePluginCApi", FirebaseCorePluginCApiRegisterWithRegistrar},
    {"FlutterSecureStorageWindowsPlugin",
     FlutterSecureStorageWindowsPluginRegisterWithRegistrar},
    {"FlutterWebRTCPlugin", FlutterWebRTCPluginRegisterWithRegistrar},
    {"GalPluginCApi", GalPluginCApiRegisterWithRegistrar},
    {"GeolocatorWindows", GeolocatorWindowsRegisterWithRegistrar},
    {"LocalAuthPlugin", LocalAuthPluginRegisterWithRegistrar},
    {"PermissionHandlerWindowsPlugin",
     PermissionHandlerWindowsPluginRegisterWithRegistrar},
    {"RecordWindowsPluginCApi", RecordWindowsPluginCApiRegisterWithRegistrar},
    {"ScreenRetrieverWindowsPluginCApi",
     ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar},
    {"SharePlusWindowsPluginCApi",
     SharePlusWindowsPluginCApiRegisterWithRegistrar},
    {"UrlLauncherWindows", UrlLauncherWindowsRegisterWithRegistrar},
    {"WindowManagerPlugin", WindowManagerPluginRegisterWithRegistrar},
};

}  // namespace

// The registry must be non-null, since it is dereferenced for every row. Registration follows the
// table order, so the bridge is registered fifth, right after FileSelectorWindows.
void RegisterAllPlugins(flutter::PluginRegistry* registry) {
  // No checks and no retries: a plugin that fails does so in its own
  // function, and a null registrar is passed on as it is.
  for (const PluginRow& plugin : kPlugins) {
    // The registrar is fetched and handed on in one step. Each name is requested once per call, so
    // calling this twice asks for every registrar twice.
    plugin.register_with_registrar(registry->GetPluginRegistrar(plugin.name));
  }
}
