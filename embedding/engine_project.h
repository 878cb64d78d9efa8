// What the engine is to load: three data paths (UTF-16, handed to the engine
// unresolved), the entrypoint and its arguments, and two engine options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "embedding/engine_c_api.h"

namespace flutter {

using Utf16String = std::basic_string<FlutterDesktopPathChar>;

class EngineProject {
 public:
  // The paths are `data_folder` followed by "\flutter_assets", "\icudtl.dat"
  // and "\app.so": plain concatenation, no resolution.
  explicit EngineProject(const Utf16String& data_folder);

  const Utf16String& assets_folder() const { return assets_folder_; }
  const Utf16String& icu_data_file() const { return icu_data_file_; }
  const Utf16String& aot_library_file() const { return aot_library_file_; }
  // Empty selects the engine's default entrypoint.
  const std::string& entrypoint_name() const { return entrypoint_name_; }
  const std::vector<std::string>& entrypoint_arguments() const {
    return entrypoint_arguments_;
  }
  int32_t engine_option_1() const { return engine_option_1_; }
  int32_t engine_option_2() const { return engine_option_2_; }

  void set_entrypoint_arguments(std::vector<std::string> arguments) {
    entrypoint_arguments_ = std::move(arguments);
  }

 private:
  Utf16String assets_folder_;
  Utf16String icu_data_file_;
  Utf16String aot_library_file_;
  std::string entrypoint_name_;
  std::vector<std::string> entrypoint_arguments_;
  int32_t engine_option_1_ = 0;
  int32_t engine_option_2_ = 0;
};

}  // namespace flutter
