#pragma once
// The archive-extraction commands.

#include "commands/command.hpp"

namespace kvt {

void register_extraction_commands(CommandTable& table);

}  // namespace kvt
