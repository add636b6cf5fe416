#pragma once
// Every subsystem adds its commands to the one table here.

#include "commands/command.hpp"

namespace kvt {

CommandTable build_command_table();

}  // namespace kvt
