/*
 * Factories for the built-in plugins, each pairing a name with the function that adds its
 * commands, plus the process exit. Only the opener can add a page script, and only deep-link has a
 * setup step.
 */
#include <cstdio>
#include <cstdlib>

#include "framework/plugins/app_builder.hpp"
#include "framework/plugins/deep_link_plugin.hpp"
#include "framework/plugins/dialog_plugin.hpp"
#include "framework/plugins/fs_plugin.hpp"
#include "framework/plugins/opener_plugin.hpp"
#include "framework/plugins/shell_plugin.hpp"

namespace kvt {

Plugin opener_plugin(bool intercept_links) {
  Plugin p{"opener", add_opener_plugin};
  if (intercept_links) p.page_script = std::string(opener_link_script());
  return p;
}

Plugin shell_plugin() {
  return {"shell", add_shell_plugin};
}

Plugin deep_link_plugin() {
  Plugin p{"deep-link", add_deep_link_plugin};
  // URLs among this instance's own arguments are announced once, to the pages when ready.
  p.setup = [](const PluginSetupInfo& info) -> Result<PluginStart> {
    auto urls = deep_link_urls(info.context, info.args);
    // An empty start function: with no URLs among the arguments, nothing is emitted once the
    // application runs.
    if (urls.empty()) return PluginStart{};
    return PluginStart([urls](AppHandle& app) { app.emit_all("deep-link://new-url", urls); });
  };
  return p;
}

Plugin fs_plugin() {
  return {"fs", add_fs_plugin};
}
Plugin dialog_plugin() {
  return {"dialog", add_dialog_plugin};
}

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // `_Exit` runs no atexit handlers or static destructors and is not guaranteed to flush stdio
  // buffers, so the streams are flushed just before it.
  std::_Exit(code);
}

}  // namespace kvt
