#pragma once

#include "commands/command.hpp"

namespace kvt {

// `show_float_window`, `hide_float_window`, `toggle_float_window`, `update_float_position` and
// `set_macos_window_transparent`.
void register_float_window_commands(CommandTable& table);

}  // namespace kvt
