// What a plugin compiled into the executable gets around the bare registrar
// handle of the engine library: a messenger, a texture registrar, the view,
// and ownership of plugin objects for as long as the registrar lives.
#pragma once

#include <memory>
#include <set>

#include "embedding/binary_messenger.h"
#include "embedding/binary_messenger_impl.h"
#include "embedding/engine_c_api.h"
#include "embedding/flutter_view.h"
#include "embedding/texture_registrar.h"

namespace flutter {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  // The handle is borrowed.
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar);
  // Plugins go first, so their destructors can still use the messenger and
  // the texture registrar.
  virtual ~PluginRegistrar();

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  // The engine library's handle this wrapper was made for.
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }
  BinaryMessenger* GetMessenger() const { return messenger_.get(); }
  TextureRegistrar* GetTextureRegistrar() const {
    return texture_registrar_.get();
  }

  // Owns `plugin` until this registrar is destroyed.
  void AdoptPlugin(std::unique_ptr<Plugin> plugin);
  void DestroyPlugins();

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  std::unique_ptr<TextureRegistrarImpl> texture_registrar_;
  std::set<std::unique_ptr<Plugin>> plugins_;  // ordered by address
};

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef registrar);
  ~PluginRegistrarWindows() override;

  // Null for a registrar without a view.
  FlutterView* GetView() const { return view_.get(); }

 private:
  std::unique_ptr<FlutterView> view_;
};

}  // namespace flutter
