#pragma once
// The shell plugin: opens web, mail and phone URLs with the system's handler.

#include "framework/plugins/plugin.hpp"

namespace kvt {

void add_shell_plugin(PluginTable& table);

}  // namespace kvt
