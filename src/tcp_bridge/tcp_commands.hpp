#pragma once

#include "commands/command.hpp"

namespace kvt {

// `tcp_request_command`, `tcp_close_connection` and `tcp_get_active_connections`.
void register_tcp_commands(CommandTable& table);

}  // namespace kvt
