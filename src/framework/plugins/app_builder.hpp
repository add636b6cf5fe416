#pragma once
// How a program assembles its application: plugins in their order, the setup step and the
// command table; the backend builds and runs it.

#include <functional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/command.hpp"
#include "framework/api/app_context.hpp"
#include "framework/api/embedded_page.hpp"
#include "framework/plugins/plugin.hpp"

namespace kvt {

struct PluginSetupInfo {
  const AppContext& context;
  const std::vector<std::string>& args;  // the process's arguments, program path first
};

// Runs once the application exists and before its event loop; on the window thread.
using PluginStart = std::function<void(AppHandle&)>;

struct Plugin {
  std::string name;
  std::function<void(PluginTable&)> add_commands = {};
  std::string page_script = {};  // added to every page, at document start
  // Called while the application is built, in plugin order. May end the process.
  std::function<Result<PluginStart>(const PluginSetupInfo&)> setup = {};
};

struct AppDefinition {
  std::vector<Plugin> plugins;
  std::function<Status(AppHandle&)> setup;  // after "main" exists, before any page request
  const CommandTable* commands = nullptr;
  // A web view was sent to a link of one of the application's own deep-link schemes, which no
  // web view can show: the link is the application's to take, as a second start carrying it.
  // On the window thread.
  std::function<void(AppHandle&, const std::string& url)> open_own_link = {};
};

Plugin opener_plugin(bool intercept_links);
Plugin shell_plugin();
Plugin deep_link_plugin();
Plugin fs_plugin();
Plugin dialog_plugin();

// Builds the application (plugins set up in order), creates the configured windows at the
// event loop's first event, runs `setup`, then serves the pages until the last window closes.
// Returns the exit code, or the failure text of building or running it.
Result<int> build_and_run(AppDefinition definition, const AppContext& context,
                          const EmbeddedPage& page, std::vector<std::string> args);

// Flushes the standard streams and ends the process at once: nothing waits for detached tasks.
[[noreturn]] void end_process(int code);

}  // namespace kvt
