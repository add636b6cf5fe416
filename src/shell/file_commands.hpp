#pragma once

#include "commands/command.hpp"

namespace kvt {

// `greet`, `delete_file_safe` and `open_file_in_directory`.
void register_file_commands(CommandTable& table);

// The bodies, callable without a dispatcher.
std::string greet(const std::string& name);
CommandValue delete_file_safe(const std::string& path);
CommandValue open_file_in_directory(const std::string& path);

}  // namespace kvt
