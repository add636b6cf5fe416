#pragma once
// The opener: links and URLs through the system's handler, an item shown in the file manager.

#include <string_view>

#include "framework/plugins/plugin.hpp"

namespace kvt {

void add_opener_plugin(PluginTable& table);

// The click watcher the opener adds to every page.
std::string_view opener_link_script();

}  // namespace kvt
