#pragma once
// The framework's own modules the pages use: window, webview, event, app and path.

#include "framework/plugins/plugin.hpp"

namespace kvt {

void add_core_commands(PluginTable& table);

}  // namespace kvt
