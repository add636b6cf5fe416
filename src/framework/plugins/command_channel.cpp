/*
 * Turns what a page posts into calls and answers. `handle_posted_message` parses the text; a ready
 * message is answered with the window's description and then `page_ready` runs. A call becomes a
 * `PageCall` whose reply wraps the result in an envelope and answers on the main thread.
 * `route_page_call` sends framework command names through the capability gate to their plugin, and
 * any other name to the application's command dispatcher.
 */
#include "framework/plugins/command_channel.hpp"

#include "commands/command_dispatcher.hpp"

namespace kvt {

namespace {

std::string member_error(std::string_view member, const Json& found, std::string_view expected) {
  return "invalid message member `" + std::string(member) + "`: " + type_mismatch(found, expected);
}

}  // namespace

Result<PageMessage> read_page_message(std::string_view text) {
  // Parses without exceptions: bad JSON yields a discarded value instead of a throw.
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded()) return fail("a message is JSON text");
  return read_page_message(message);
}

Result<PageMessage> read_page_message(const Json& message) {
  if (!message.is_object()) return fail("a call is an object {cmd, args}");
  if (auto ready = message.find("ready"); ready != message.end()) {
    if (!ready->is_boolean()) return fail(member_error("ready", *ready, "a boolean"));
    // `ready: false` falls through and is read as a call, so it then needs a `cmd`.
    if (ready->get<bool>()) return ReadyMessage{};
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end()) return fail("a call needs a command name `cmd`");
  if (!cmd->is_string()) return fail(member_error("cmd", *cmd, "a string"));
  // The arguments go on as they came: each reader names the key it misses in them.
  CallMessage call{cmd->get<std::string>(), Json::object()};
  // An explicit null counts as absent, leaving the empty object.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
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
  // The arguments move into the plugin call; the caller does not read `call.args` after this.
  PluginCall plugin_call{call.cmd, std::move(call.args), call.window_label, call.reply};
  GateTargets targets;
  if (plugin.targets) {
    KVT_TRY_ASSIGN(targets, plugin.targets(channel.env, plugin_call));
  }
  GateRequest request{plugin_call.key, plugin_call.window_label, call.local_origin};
  if (targets.opener_url) request.opener_url = *targets.opener_url;
  const auto check = [&] {
    return check_command(channel.env.context.capability, channel.env.app_data_dir, request);
  };
  // With no file paths there is one check; otherwise one check per path, each with its `fs_path`
  // set, and the first refusal stops before the plugin runs. With two paths and the second
  // refused, the call fails without running.
  if (targets.fs_paths.empty()) KVT_TRY(check());
  for (const std::string& path : targets.fs_paths) {
    request.fs_path = path;
    KVT_TRY(check());
  }
  return plugin.run(channel.env, std::move(plugin_call));
}

}  // namespace

void handle_posted_message(CommandChannel& channel, PostedMessage message,
                           std::function<void(const Json&)> answer,
                           const std::function<void()>& page_ready) {
  auto read = message.text ? read_page_message(std::string_view(*message.text))
                           : Result<PageMessage>(fail("a call is an object {cmd, args}"));
  // A malformed message is answered at once with an `{ok: false}` envelope; no call is made.
  if (!read) return answer(reply_envelope(fail(std::move(read.error()))));
  if (std::holds_alternative<ReadyMessage>(*read)) {
    // The ready answer is the window's description itself, not a reply object.
    answer(
        Json{{"label", message.window_label}, {"appDataDir", channel.env.app_data_dir.string()}});
    return page_ready();
  }
  // The structured bindings refer into `*read` and are moved from just below.
  auto& [cmd, args] = std::get<CallMessage>(*read);
  AppHandle& app = channel.env.app;
  PageCall call{std::move(cmd), std::move(args), std::move(message.window_label),
                message.local_origin,
                [&app, answer = std::move(answer)](const Result<Json>& reply) {
                  // The reply may come from any thread: the envelope is built there and captured
                  // by value, and only the `answer` call is posted to the main thread.
                  app.run_on_main([answer, envelope = reply_envelope(reply)] { answer(envelope); });
                }};
  route_page_call(channel, std::move(call));
}

std::string page_json_text(const Json& value) {
  // Compact output that does not escape non-ASCII; invalid UTF-8 is replaced rather than throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string event_text(std::string_view event, const Json& payload) {
  return page_json_text({{"event", event}, {"payload", payload}});
}

void route_page_call(CommandChannel& channel, PageCall call) {
  if (const PluginCommand* plugin = channel.plugins.find(call.cmd)) {
    // The framework's commands read their options as members of an object.
    if (!call.args.is_object()) {
      // Plugin commands reject non-object arguments before any gate check or plugin code runs.
      return call.reply(fail(member_error("args", call.args, "a map")));
    }
    // Gate and plugin failures become the call's single reply here; on success the plugin answers
    // through the call itself.
    if (auto ran = run_plugin_call(channel, *plugin, call); !ran) call.reply(fail(ran.error()));
    return;
  }
  CommandCall command{call.cmd, CommandPayload(std::move(call.args)), call.window_label,
                      call.reply};
  // A false result means no command of that name exists in the table.
  if (!command_dispatcher(channel.commands, channel.env.app, command)) {
    call.reply(fail("Command " + call.cmd + " not found"));
  }
}

}  // namespace kvt
