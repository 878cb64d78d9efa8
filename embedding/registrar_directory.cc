#include "embedding/registrar_directory.h"

#include "base/no_destructor.h"

namespace flutter {

RegistrarDirectory& RegistrarDirectory::Instance() {
  static vellmaris::NoDestructor<RegistrarDirectory> directory;
  return *directory;
}

PluginRegistrarWindows* RegistrarDirectory::RegistrarFor(
    FlutterDesktopPluginRegistrarRef registrar) {
  // Built before the lookup, as the engine queries are part of the contract;
  // a duplicate is simply discarded.
  auto wrapper = std::make_unique<PluginRegistrarWindows>(registrar);
  auto found = registrars_.find(registrar);
  if (found == registrars_.end()) {
    found = registrars_.emplace(registrar, std::move(wrapper)).first;
  }
  FlutterDesktopPluginRegistrarSetDestructionHandler(registrar,
                                                     ForgetRegistrar);
  return static_cast<PluginRegistrarWindows*>(found->second.get());
}

void RegistrarDirectory::ForgetRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  // Taken out of the map first, so the wrapper's destruction never sees a
  // half-erased table.
  auto node = Instance().registrars_.extract(registrar);
}

}  // namespace flutter
