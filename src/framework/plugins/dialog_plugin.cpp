// Native dialogs: a folder (or file) chooser and the ask/confirm/message boxes.

#include "framework/plugins/dialog_plugin.hpp"

namespace kvt {
namespace {

// A box with two buttons answers which one was pressed; a box with one answers null.
enum class Buttons { One, Two };

// Registers "plugin:dialog|<name>"; the title falls back to the package name, the kind to "info"
// and the labels to `ok` and `cancel`, which are stored as pointers and so must outlive the table.
// The reply is moved out so the dialog's callback can answer after this returns; the empty Status
// means nothing is answered now.
void add_message(PluginTable& table, const char* name, Buttons buttons, const char* ok,
                 const char* cancel) {
  table.add(std::string("plugin:dialog|") + name,
            {[buttons, ok, cancel](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto message, read_args(call).string("message"));
              KVT_TRY_ASSIGN(auto title, read_args(call).optional_string("title"));
              KVT_TRY_ASSIGN(auto kind, read_args(call).optional_string("kind"));
              KVT_TRY_ASSIGN(auto ok_label, read_args(call).optional_string("okLabel"));
              KVT_TRY_ASSIGN(auto cancel_label, read_args(call).optional_string("cancelLabel"));
              MessageDialogOptions options;
              options.message = message;
              options.title = title.value_or(env.context.package.name);
              options.kind = kind.value_or("info");
              options.ok_label = ok_label.value_or(ok);
              options.cancel_label = cancel_label.value_or(cancel);
              options.with_cancel = buttons == Buttons::Two;
              auto reply = std::move(call.reply);
              // Two-button boxes answer which button was pressed as a boolean; one-button boxes
              // answer null whatever happens.
              env.windows.ask(call.window_label, std::move(options), [reply, buttons](bool ok) {
                reply(buttons == Buttons::Two ? Json(ok) : Json(nullptr));
              });
              return {};
            }});
}

}  // namespace

void add_dialog_plugin(PluginTable& table) {
  // Without `directory` it chooses a file; the title defaults to empty, and the call is answered
  // with the chosen path, or null when no path comes back.
  table.add("plugin:dialog|open", {[](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto title, read_args(call).optional_string("title"));
              KVT_TRY_ASSIGN(auto default_path, read_args(call).optional_string("defaultPath"));
              KVT_TRY_ASSIGN(auto directory, read_args(call).optional_boolean("directory", false));
              FolderDialogOptions options;
              options.title = title.value_or("");
              options.default_path = default_path;
              options.directory = directory;
              auto reply = std::move(call.reply);
              env.windows.choose_path(call.window_label, std::move(options),
                                      [reply](std::optional<std::string> path) {
                                        reply(path ? Json(*path) : Json(nullptr));
                                      });
              return {};
            }});
  add_message(table, "ask", Buttons::Two, "Yes", "No");
  add_message(table, "confirm", Buttons::Two, "Ok", "Cancel");
  // The "Cancel" label is never shown, since a one-button box has no cancel button.
  add_message(table, "message", Buttons::One, "Ok", "Cancel");
}

}  // namespace kvt
