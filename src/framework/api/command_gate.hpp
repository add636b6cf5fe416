#pragma once
// The gate every framework and plugin command passes before it runs. The application's own
// commands are not gated.

#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/api/capability.hpp"
#include "runtime/result.hpp"

namespace kvt {

struct GateRequest {
  std::string_view command_key;  // "plugin:<module>|<command>"
  std::string_view window_label;
  bool local_origin = true;                    // the embedded page, not a remote origin
  std::optional<std::string_view> fs_path;     // the target of an fs command, absolute
  std::optional<std::string_view> opener_url;  // the URL of an opener command
};

// Allowed, or a refusal text that names the command.
Status check_command(const Capability& capability, const std::filesystem::path& app_data_dir,
                     const GateRequest& request);

// The pure checks the gate applies to fs targets and opener URLs.
bool fs_path_in_scope(const Capability& capability, const std::filesystem::path& app_data_dir,
                      std::string_view path);
bool url_in_scope(const Capability& capability, std::string_view url);
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kvt
