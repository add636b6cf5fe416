#pragma once

#include <functional>

#include "commands/command.hpp"

namespace kvt {

// One call of an application command, as the framework hands it over.
struct CommandCall {
  std::string name;
  CommandPayload payload;
  std::string window_label;
  std::function<void(CommandValue)> reply;  // called exactly once, from any thread
};

// Matches the name exactly. Inline commands answer before it returns; task commands are moved
// into a runtime task of their own that reads the arguments and answers. Returns false, leaving
// the call untouched, for a name that is not a command (the framework then rejects it with
// "Command {name} not found").
bool command_dispatcher(const CommandTable& table, AppHandle& app, CommandCall& call);

}  // namespace kvt
