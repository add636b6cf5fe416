#pragma once
// One call from a page: a framework command goes through the capability gate to its plugin; any
// other name goes to the application's command dispatcher.

#include "framework/plugins/plugin.hpp"
#include "shell/command.hpp"

namespace kvt {

struct PageCall {
  std::string cmd;
  Json args;  // an object; absent arguments arrive as {}
  std::string window_label;
  bool local_origin = true;                 // the caller's page is the embedded page
  std::function<void(Result<Json>)> reply;  // exactly once, from any thread
};

struct CommandChannel {
  const CommandTable& commands;
  const PluginTable& plugins;
  PluginEnv& env;
};

// Runs on the window thread.
void route_page_call(CommandChannel& channel, PageCall call);

// The reply object the page receives: {ok: true, value} or {ok: false, error}.
Json reply_envelope(const Result<Json>& answer);

}  // namespace kvt
