/*
 * Wraps a borrowed registrar handle with a messenger and a texture registrar fetched from that
 * handle, and owns adopted plugins. The Windows variant also wraps the registrar's view when the
 * handle has one.
 */
#include "embedding/plugin_registrar.h"

namespace flutter {

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    : registrar_(registrar),
      messenger_(std::make_unique<BinaryMessengerImpl>(
          FlutterDesktopPluginRegistrarGetMessenger(registrar))),
      texture_registrar_(std::make_unique<TextureRegistrarImpl>(
          FlutterDesktopRegistrarGetTextureRegistrar(registrar))) {}

PluginRegistrar::~PluginRegistrar() {
  DestroyPlugins();
  messenger_.reset();
  texture_registrar_.reset();
}

void PluginRegistrar::AdoptPlugin(std::unique_ptr<Plugin> plugin) {
  // The set is ordered by pointer value, not by adoption order; each distinct plugin adds one
  // entry.
  plugins_.insert(std::move(plugin));
}

void PluginRegistrar::DestroyPlugins() { plugins_.clear(); }

PluginRegistrarWindows::PluginRegistrarWindows(
    FlutterDesktopPluginRegistrarRef registrar)
    : PluginRegistrar(registrar) {
  // A registrar without a view leaves view_ null, so GetView() returns null.
  if (FlutterDesktopViewRef view =
          FlutterDesktopPluginRegistrarGetView(registrar)) {
    view_ = std::make_unique<FlutterView>(view);
  }
}

PluginRegistrarWindows::~PluginRegistrarWindows() {
  // Runs before the base destructor, so plugins are gone while the view still exists.
  DestroyPlugins();
  view_.reset();
}

}  // namespace flutter
