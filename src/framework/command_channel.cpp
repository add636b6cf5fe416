#include "framework/command_channel.hpp"

#include "shell/command_dispatcher.hpp"

namespace kvt {

Json reply_envelope(const Result<Json>& answer) {
  if (answer) return {{"ok", true}, {"value", *answer}};
  return {{"ok", false}, {"error", answer.error()}};
}

void route_page_call(CommandChannel& channel, PageCall call) {
  if (const PluginCommand* plugin = channel.plugins.find(call.cmd)) {
    PluginCall plugin_call{call.cmd, std::move(call.args), call.window_label, call.reply};
    GateTargets targets;
    if (plugin->targets) {
      auto found = plugin->targets(channel.env, plugin_call);
      if (!found) return call.reply(fail(found.error()));
      targets = std::move(*found);
    }
    GateRequest request{plugin_call.key, plugin_call.window_label, call.local_origin};
    if (targets.fs_path) request.fs_path = *targets.fs_path;
    if (targets.opener_url) request.opener_url = *targets.opener_url;
    if (auto allowed =
            check_command(channel.env.context.capability, channel.env.app_data_dir, request);
        !allowed) {
      return call.reply(fail(allowed.error()));
    }
    plugin->run(channel.env, std::move(plugin_call));
    return;
  }
  CommandCall command{call.cmd, CommandPayload(std::move(call.args)), call.window_label,
                      call.reply};
  if (!command_dispatcher(channel.commands, channel.env.app, command)) {
    call.reply(fail("Command " + call.cmd + " not found"));
  }
}

}  // namespace kvt
