#pragma once
// File-system access on paths the gate has checked against the scope.

#include <filesystem>

#include "framework/plugins/plugin.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace kvt {

void add_fs_plugin(PluginTable& table);

// The plugin's target: `path`, joined to the data folder when `baseDir` is "AppData".
Result<std::filesystem::path> fs_target_path(const PluginEnv& env, const Json& args);

}  // namespace kvt
