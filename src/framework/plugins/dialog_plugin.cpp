// Native dialogs: a folder (or file) chooser and the ask/confirm/message boxes.

#include "framework/plugins/plugin.hpp"

namespace kvt {
namespace {

void add_message(PluginTable& table, const char* name, bool with_cancel, bool answers_bool,
                 const char* ok, const char* cancel) {
  table.add(std::string("plugin:dialog|") + name,
            {[with_cancel, answers_bool, ok, cancel](PluginEnv& env, PluginCall call) {
              auto message = read_args(call).string("message");
              if (!message) return call.reply(fail(message.error()));
              auto title = read_args(call).optional_string("title");
              if (!title) return call.reply(fail(title.error()));
              auto kind = read_args(call).optional_string("kind");
              if (!kind) return call.reply(fail(kind.error()));
              auto ok_label = read_args(call).optional_string("okLabel");
              if (!ok_label) return call.reply(fail(ok_label.error()));
              auto cancel_label = read_args(call).optional_string("cancelLabel");
              if (!cancel_label) return call.reply(fail(cancel_label.error()));
              MessageDialogOptions options;
              options.message = *message;
              options.title = title->value_or(env.context.package.name);
              options.kind = kind->value_or("info");
              options.ok_label = ok_label->value_or(ok);
              options.cancel_label = cancel_label->value_or(cancel);
              options.with_cancel = with_cancel;
              auto reply = std::move(call.reply);
              env.windows.ask(call.window_label, std::move(options),
                              [reply, answers_bool](bool ok) {
                                reply(answers_bool ? Json(ok) : Json(nullptr));
                              });
            }});
}

}  // namespace

void add_dialog_plugin(PluginTable& table) {
  table.add("plugin:dialog|open", {[](PluginEnv& env, PluginCall call) {
              auto title = read_args(call).optional_string("title");
              if (!title) return call.reply(fail(title.error()));
              auto default_path = read_args(call).optional_string("defaultPath");
              if (!default_path) return call.reply(fail(default_path.error()));
              auto directory = read_args(call).optional_boolean("directory", false);
              if (!directory) return call.reply(fail(directory.error()));
              FolderDialogOptions options;
              options.title = title->value_or("");
              options.default_path = *default_path;
              options.directory = *directory;
              auto reply = std::move(call.reply);
              env.windows.choose_path(call.window_label, std::move(options),
                                      [reply](std::optional<std::string> path) {
                                        reply(path ? Json(*path) : Json(nullptr));
                                      });
            }});
  add_message(table, "ask", true, true, "Yes", "No");
  add_message(table, "confirm", true, true, "Ok", "Cancel");
  add_message(table, "message", false, false, "Ok", "Cancel");
}

}  // namespace kvt
