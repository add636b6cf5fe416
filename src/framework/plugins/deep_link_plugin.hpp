#pragma once
// Deep links: the URL scheme registered for the current user, and this instance's URLs.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/api/app_context.hpp"
#include "framework/plugins/plugin.hpp"
#include "runtime/result.hpp"

namespace kvt {

void add_deep_link_plugin(PluginTable& table);

// The plugin's pieces, callable without a window.
bool is_valid_scheme(std::string_view scheme);
std::string desktop_exec_quote(std::string_view argument);
Status register_url_scheme(const AppContext& context, const std::filesystem::path& executable,
                           std::string_view scheme);
std::vector<std::string> deep_link_urls(const AppContext& context,
                                        const std::vector<std::string>& args);

}  // namespace kvt
