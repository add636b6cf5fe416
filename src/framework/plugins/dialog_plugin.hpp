#pragma once
// Native dialogs: a folder (or file) chooser and the ask/confirm/message boxes.

#include "framework/plugins/plugin.hpp"

namespace kvt {

void add_dialog_plugin(PluginTable& table);

}  // namespace kvt
