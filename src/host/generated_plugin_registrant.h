#pragma once

#include "platform/registry/plugin_kind.h"

#include <QString>

#include <vector>

namespace platform {
class PluginRegistry;
class PluginRegistrar;
}

// One platform layer the host registers: its kind, its key (the class name
// of our layer) and its registration entry (none for a kind App never calls).
struct GeneratedPlugin {
    platform::PluginKind kind;
    const char* key;
    void (*registerWith)(platform::PluginRegistrar&);
};

// The plug-ins in registration order.
const std::vector<GeneratedPlugin>& generatedPlugins();

// Registers every plug-in of generatedPlugins() in order, each under its key.
void RegisterGeneratedPlugins(platform::PluginRegistry& registry);
