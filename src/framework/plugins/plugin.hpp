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
#include "framework/api/app_context.hpp"
#include "framework/api/command_gate.hpp"
#include "framework/api/window.hpp"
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

// What the gate checks beyond the key and window: the resolved fs targets (each one must be in
// scope) or the opener URL.
struct GateTargets {
  std::vector<std::string> fs_paths;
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

}  // namespace kvt
