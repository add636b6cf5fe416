#pragma once
// The shape of an application context: configuration record, capability and package
// information. A program builds its own (config/app_context.hpp) and hands it to the framework.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/api/capability.hpp"
#include "framework/api/window_config.hpp"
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
