#pragma once
// The shape of an application context: configuration record, capability and package
// information. A program builds its own (config/app_context.hpp) and hands it to the framework.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/window_config.hpp"
#include "runtime/result.hpp"

namespace kvt {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  static Result<SemanticVersion> parse(std::string_view text);
  std::string to_string() const;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors, description, crate_name;
};

// One grant of the allow-list: a command key such as "plugin:window|set_size" and the windows
// that may call it from the local page.
struct AllowedCommand {
  std::string key;
  std::vector<std::string> windows;
  bool local_only = true;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;       // as granted, e.g. "core:window:allow-set-size"
  std::vector<AllowedCommand> allowed;        // what the permissions resolve to
  std::vector<std::string> fs_scope;          // paths with "$APPDATA", each one path, not a tree;
                                              // "*" matches within one path component
  std::vector<std::string> opener_url_scope;  // glob patterns, "*" matching anything
};

struct AppConfig {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::vector<std::string> icons;
  std::vector<std::string> deep_link_schemes;
  std::string frontend_dist;  // the built page folder, relative to the native project
  std::optional<std::string> csp;
  bool with_global_script_object = false;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  Capability capability;
};

}  // namespace kvt
