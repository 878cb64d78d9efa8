// The desktop configuration file: JSON in the current working directory that
// supplies app ID, API key and project ID when an app is created without
// them. Parsed against an embedded FlatBuffers schema and verified before
// any value is read; every problem is logged, nothing is thrown.
#pragma once

#include <cstddef>

#include "firebase_app/app_options.h"

namespace firebase {

// Looked up in this order, relative to the current working directory.
inline constexpr const char* kConfigFileNames[] = {
    "google-services-desktop.json", "google-services.json"};
// Larger files are not read.
inline constexpr size_t kMaxConfigFileSize = 512000;

// Fills `options` from the first file that loads.
bool LoadDefaultOptions(AppOptions& options);

// One file (a UTF-8 path).
bool LoadOptionsFromFile(const char* path, AppOptions& options);

// NUL-terminated JSON text.
bool ParseConfig(const char* text, AppOptions& options);

}  // namespace firebase
