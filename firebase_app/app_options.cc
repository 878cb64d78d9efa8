#include "firebase_app/app_options.h"

#include "firebase_app/desktop_config.h"
#include "firebase_app/log.h"

namespace firebase {
namespace {

bool HasRequiredFields(const AppOptions& options) {
  return *options.app_id() != '\0' && *options.api_key() != '\0' &&
         *options.project_id() != '\0';
}

}  // namespace

bool ValidateAndFillOptions(AppOptions& options) {
  if (!HasRequiredFields(options)) {
    AppOptions loaded;
    if (LoadDefaultOptions(loaded)) {
      // Only these three are taken from the file, each only where missing;
      // a loaded value is copied even when it is itself empty.
      if (*options.app_id() == '\0') {
        options.set_app_id(loaded.app_id());
      }
      if (*options.api_key() == '\0') {
        options.set_api_key(loaded.api_key());
      }
      if (*options.project_id() == '\0') {
        options.set_project_id(loaded.project_id());
      }
    } else {
      LogError(
          "Failed to load default options when attempting to populate missing "
          "fields");
    }
  }
  if (HasRequiredFields(options)) {
    return true;
  }
  LogError("App ID, API key, and Project ID must be specified in App options.");
  return false;
}

}  // namespace firebase
