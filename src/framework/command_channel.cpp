/*
 * Parses page messages and routes page calls. read_page_message turns JSON text or a value into
 * either a ready signal or a call holding a command name and an argument object. route_page_call
 * sends a name found in the plugin table through the capability gate before the plugin runs, and
 * any other name to the application's dispatcher. Each failure on the way is sent back through the
 * call's reply, which reply_envelope wraps for the page.
 */
#include "framework/command_channel.hpp"

#include "commands/command_dispatcher.hpp"

namespace kvt {

namespace {

std::string member_error(std::string_view member, const Json& found, std::string_view expected) {
  return "invalid message member `" + std::string(member) + "`: " + type_mismatch(found, expected);
}

}  // namespace

Result<PageMessage> read_page_message(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded()) return fail("a message is JSON text");
  return read_page_message(message);
}

Result<PageMessage> read_page_message(const Json& message) {
  if (!message.is_object()) return fail("a call is an object {cmd, args}");
  if (auto ready = message.find("ready"); ready != message.end()) {
    if (!ready->is_boolean()) return fail(member_error("ready", *ready, "a boolean"));
    // {"ready": false} is not a ready message; it falls through and then needs a cmd like any
    // call.
    if (ready->get<bool>()) return ReadyMessage{};
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end()) return fail("a call needs a command name `cmd`");
  if (!cmd->is_string()) return fail(member_error("cmd", *cmd, "a string"));
  CallMessage call{cmd->get<std::string>(), Json::object()};
  // Missing or null args leave the empty object, so a plugin always sees a map.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail(member_error("args", *args, "a map"));
    call.args = *args;
  }
  return call;
}

Json reply_envelope(const Result<Json>& answer) {
  if (answer) return {{"ok", true}, {"value", *answer}};
  return {{"ok", false}, {"error", answer.error()}};
}

namespace {

// Gates and runs a framework command; a failure it returns is the call's answer.
Status run_plugin_call(CommandChannel& channel, const PluginCommand& plugin, PageCall& call) {
  // The call's args are moved here, so call.args is empty after this line.
  PluginCall plugin_call{call.cmd, std::move(call.args), call.window_label, call.reply};
  GateTargets targets;
  // A plugin without a targets function is gated with no file path or opener URL.
  if (plugin.targets) {
    KVT_TRY_ASSIGN(targets, plugin.targets(channel.env, plugin_call));
  }
  GateRequest request{plugin_call.key, plugin_call.window_label, call.local_origin};
  if (targets.fs_path) request.fs_path = *targets.fs_path;
  if (targets.opener_url) request.opener_url = *targets.opener_url;
  // A gate refusal returns before plugin.run, so the plugin never runs; route_page_call turns the
  // error into the reply.
  KVT_TRY(check_command(channel.env.context.capability, channel.env.app_data_dir, request));
  return plugin.run(channel.env, std::move(plugin_call));
}

}  // namespace

void route_page_call(CommandChannel& channel, PageCall call) {
  if (!call.args.is_object()) {
    return call.reply(fail(member_error("args", call.args, "a map")));
  }
  if (const PluginCommand* plugin = channel.plugins.find(call.cmd)) {
    // Only a failed Status becomes a reply here; on success replying is left to the plugin through
    // plugin_call.reply.
    if (auto ran = run_plugin_call(channel, *plugin, call); !ran) call.reply(fail(ran.error()));
    return;
  }
  CommandCall command{call.cmd, CommandPayload(std::move(call.args)), call.window_label,
                      call.reply};
  // The dispatcher returns false when no command has this name.
  if (!command_dispatcher(channel.commands, channel.env.app, command)) {
    call.reply(fail("Command " + call.cmd + " not found"));
  }
}

}  // namespace kvt
