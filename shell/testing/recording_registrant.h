#pragma once

#include <vector>

#include "embedding/engine_c_api.h"

// The registrars RegisterAllPlugins was given, one per call.
std::vector<FlutterDesktopPluginRegistrarRef>& RecordedRegistrars();
