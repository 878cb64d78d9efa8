// Connects the application's sixteen native plugins to a freshly created
// engine, in a fixed order.
#pragma once

#include "embedding/plugin_registry.h"

void RegisterAllPlugins(flutter::PluginRegistry* registry);
