#pragma once
// One call from a page: a framework command goes through the capability gate to its plugin; any
// other name goes to the application's command dispatcher.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command.hpp"
#include "framework/plugins/plugin.hpp"

namespace kvt {

// What a page's bridge posts: `{ready: true}` once its main script is in place, else a call
// `{cmd, args}`.
struct ReadyMessage {};
struct CallMessage {
  std::string cmd;
  Json args;  // as the page sent them; absent or null arguments arrive as {}
};
using PageMessage = std::variant<ReadyMessage, CallMessage>;

// Reads one posted message; a member of the wrong type or shape rejects it with a text naming
// the member. `text` is the message as JSON, as the web view hands it over.
Result<PageMessage> read_page_message(std::string_view text);
Result<PageMessage> read_page_message(const Json& message);

struct PageCall {
  std::string cmd;
  Json args;  // any JSON value; absent arguments arrive as {}
  std::string window_label;
  bool local_origin = true;                 // the caller's page is the embedded page
  std::function<void(Result<Json>)> reply;  // exactly once, from any thread
};

struct CommandChannel {
  const CommandTable& commands;
  const PluginTable& plugins;
  PluginEnv& env;
};

// Runs on the window thread.
void route_page_call(CommandChannel& channel, PageCall call);

// The reply object the page receives: {ok: true, value} or {ok: false, error}.
Json reply_envelope(const Result<Json>& answer);

// One message a page posted, as the backend hands it over.
struct PostedMessage {
  std::optional<std::string> text;  // its JSON text; nothing when the value has no JSON form
  std::string window_label;
  bool local_origin = true;
};

// Reads and answers one posted message; on the window thread. `answer` gets what the page
// receives, always on the window thread, now or later: the reply object of a call or of a
// malformed message, and for the ready message the window's description, after which
// `page_ready` runs.
void handle_posted_message(CommandChannel& channel, PostedMessage message,
                           std::function<void(const Json&)> answer,
                           const std::function<void()>& page_ready);

// The JSON text handed to a page; bytes that are not UTF-8 are replaced, never rejected.
std::string page_json_text(const Json& value);

// The JSON text of one event for the page's bridge: {"event": …, "payload": …}.
std::string event_text(std::string_view event, const Json& payload);

// The body of the function that hands an event's text (its argument `message`) to the page's
// bridge. One body for every event: a script of its own per event would be compiled and kept
// in the web process's code cache with its whole text, some kilobytes per event.
inline constexpr const char* kEventDeliveryBody =
    "window.__KVT_BRIDGE__ && window.__KVT_BRIDGE__.receive(JSON.parse(message));";

}  // namespace kvt
