#pragma once
// Framework and plugin commands ("plugin:<module>|<command>"): looked up by key, passed through
// the capability gate, then run on the window thread. Each answers its call once, now or later.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arg_reader.hpp"
#include "framework/app_context.hpp"
#include "framework/command_gate.hpp"
#include "framework/window.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace kvt {

// What the plugin commands may reach; lives as long as the application.
struct PluginEnv {
  AppHandle& app;
  WindowManager& windows;
  const AppContext& context;
  std::filesystem::path app_data_dir;
  std::filesystem::path executable;
  std::vector<std::string> launch_args;  // this instance's own arguments, program path first
  // Delivers an event to the page of one window.
  std::function<void(std::string_view label, std::string_view event, const Json& payload)> emit_to;
  // Opens a URL with the system's default handler.
  std::function<Status(const std::string& uri)> open_uri;
  int next_listener_id = 1;
};

struct PluginCall {
  std::string key;  // "plugin:fs|exists"
  Json args;
  std::string window_label;
  std::function<void(Result<Json>)> reply;  // exactly once

  // Answers the call now, for a command that is done with it.
  Status answer(Result<Json> value) const {
    reply(std::move(value));
    return {};
  }
};

// What the gate checks beyond the key and window: the resolved fs target or the opener URL.
struct GateTargets {
  std::optional<std::string> fs_path;
  std::optional<std::string> opener_url;
};

struct PluginCommand {
  // Answers the call now or later; a failure it returns is the call's answer.
  std::function<Status(PluginEnv&, PluginCall)> run;
  // The gate's targets of a call; a failure rejects the call before the gate.
  std::function<Result<GateTargets>(const PluginEnv&, const PluginCall&)> targets = {};
};

class PluginTable {
 public:
  void add(std::string key, PluginCommand command);
  const PluginCommand* find(std::string_view key) const;
  std::vector<std::string> keys() const;

 private:
  std::map<std::string, PluginCommand, std::less<>> commands_;
};

// The reader of a call's arguments; failures name the key and the command's short name.
ArgReader read_args(const PluginCall& call);
// A number of pixels in any JSON value, or why it is not one.
Result<int> read_pixels(const Json& value);

// The options of `plugin:webview|create_webview_window`; a key of the wrong type rejects the
// call with a text naming it.
Result<WindowConfig> read_window_options(const Json& options);

// The plugins in their order, each adding its commands.
void add_opener_plugin(PluginTable& table);
void add_shell_plugin(PluginTable& table);
void add_deep_link_plugin(PluginTable& table);
void add_fs_plugin(PluginTable& table);
void add_dialog_plugin(PluginTable& table);
// The framework's own modules: window, webview, event, app, path.
void add_core_commands(PluginTable& table);

// The click watcher the opener adds to every page.
std::string_view opener_link_script();

// The fs plugin's target: `path`, joined to the data folder when `baseDir` is "AppData".
Result<std::filesystem::path> fs_target_path(const PluginEnv& env, const Json& args);

// The deep-link plugin's pieces, callable without a window.
bool is_valid_scheme(std::string_view scheme);
std::string desktop_exec_quote(std::string_view argument);
Status register_url_scheme(const AppContext& context, const std::filesystem::path& executable,
                           std::string_view scheme);
std::vector<std::string> deep_link_urls(const AppContext& context,
                                        const std::vector<std::string>& args);

}  // namespace kvt
