/*
 * Builds the three engine data paths by appending fixed ASCII suffixes to the data folder,
 * widening each byte to a path character.
 */
#include "embedding/engine_project.h"

namespace flutter {
namespace {

Utf16String Joined(const Utf16String& folder, const char* tail) {
  Utf16String path = folder;
  for (const char* c = tail; *c != '\0'; ++c) {
    path.push_back(static_cast<FlutterDesktopPathChar>(*c));
  }
  return path;
}

}  // namespace

// For the data folder "data", the assets path becomes "data\flutter_assets".
EngineProject::EngineProject(const Utf16String& data_folder)
    : assets_folder_(Joined(data_folder, "\\flutter_assets")),
      icu_data_file_(Joined(data_folder, "\\icudtl.dat")),
      aot_library_file_(Joined(data_folder, "\\app.so")) {}

}  // namespace flutter
