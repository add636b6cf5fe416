// The framework's own modules the pages use: window, webview, event, app and path.

#include "framework/plugins/core_commands.hpp"

#include "framework/api/known_folders.hpp"
#include "framework/plugins/window_options.hpp"

namespace kvt {
namespace {

Json position_json(PhysicalPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}
Json size_json(PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

// JSON null when there is no monitor, else an object with name, position, size and scaleFactor.
Json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position_json(m->position)},
          {"size", size_json(m->size)},
          {"scaleFactor", m->scale_factor}};
}

// Keeps the failure as it is and converts a value to JSON.
template <class T>
Result<Json> to_json(const Result<T>& value) {
  return value.map([](const T& v) { return Json(v); });
}
// A successful Status answers JSON null.
Result<Json> to_json(const Status& status) {
  return status.map([] { return Json(nullptr); });
}

// The target window: `label` when given, else the calling window.
Result<std::shared_ptr<Window>> target_window(PluginEnv& env, const PluginCall& call) {
  // `label` is optional; without it the calling window is targeted. A missing window fails the
  // call.
  KVT_TRY_ASSIGN(auto label, read_args(call).optional_string("label"));
  auto window = env.windows.get(label.value_or(call.window_label));
  if (!window) return fail("window not found");
  return window;
}

using WindowOp = std::function<Result<Json>(Window&, const PluginCall&)>;

// Registers the op under "plugin:window|<name>". A failure to find the target is returned as the
// Status, which the channel turns into the call's reply.
void add_window_op(PluginTable& table, const std::string& name, WindowOp op) {
  table.add("plugin:window|" + name,
            {[op = std::move(op)](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto window, target_window(env, call));
              return call.answer(op(*window, call));
            }});
}

void add_window_commands(PluginTable& table) {
  // Parameterless operations are listed through member pointers. Calling through them still
  // dispatches virtually, so the backend's overrides run.
  struct Simple {
    const char* name;
    Status (Window::*op)();
  };
  for (const Simple& s :
       {Simple{"show", &Window::show}, Simple{"hide", &Window::hide},
        Simple{"set_focus", &Window::set_focus}, Simple{"unminimize", &Window::unminimize},
        Simple{"close", &Window::close}, Simple{"start_dragging", &Window::start_dragging}}) {
    add_window_op(table, s.name,
                  [op = s.op](Window& w, const PluginCall&) { return to_json((w.*op)()); });
  }
  // The boolean queries share one shape, so they are registered from a table the same way.
  struct Query {
    const char* name;
    Result<bool> (Window::*op)() const;
  };
  for (const Query& q :
       {Query{"is_minimized", &Window::is_minimized}, Query{"is_maximized", &Window::is_maximized},
        Query{"is_visible", &Window::is_visible}, Query{"is_focused", &Window::is_focused},
        Query{"is_resizable", &Window::is_resizable}}) {
    add_window_op(table, q.name,
                  [op = q.op](Window& w, const PluginCall&) { return to_json((w.*op)()); });
  }
  add_window_op(table, "set_always_on_top", [](Window& w, const PluginCall& call) -> Result<Json> {
    KVT_TRY_ASSIGN(auto value, read_args(call).boolean("value"));
    return to_json(w.set_always_on_top(value));
  });
  add_window_op(table, "set_size", [](Window& w, const PluginCall& call) -> Result<Json> {
    // Each coordinate is read with `read_pixels`; the first failing read ends the call with its
    // error.
    KVT_TRY_ASSIGN(auto width, read_args(call).read<int>("width", read_pixels));
    KVT_TRY_ASSIGN(auto height, read_args(call).read<int>("height", read_pixels));
    return to_json(w.set_size({width, height}));
  });
  add_window_op(table, "set_position", [](Window& w, const PluginCall& call) -> Result<Json> {
    KVT_TRY_ASSIGN(auto x, read_args(call).read<int>("x", read_pixels));
    KVT_TRY_ASSIGN(auto y, read_args(call).read<int>("y", read_pixels));
    return to_json(w.set_position({x, y}));
  });
  // Makes one op per getter, turning the position into `{x, y}`; a failed getter, such as on a
  // closed window, passes its error through.
  auto position = [](Result<PhysicalPosition> (Window::*op)() const) {
    return [op](Window& w, const PluginCall&) -> Result<Json> {
      KVT_TRY_ASSIGN(auto p, (w.*op)());
      return position_json(p);
    };
  };
  add_window_op(table, "outer_position", position(&Window::outer_position));
  add_window_op(table, "inner_position", position(&Window::inner_position));
  // The same for sizes, answering `{width, height}`.
  auto size = [](Result<PhysicalSize> (Window::*op)() const) {
    return [op](Window& w, const PluginCall&) -> Result<Json> {
      KVT_TRY_ASSIGN(auto s, (w.*op)());
      return size_json(s);
    };
  };
  add_window_op(table, "outer_size", size(&Window::outer_size));
  add_window_op(table, "inner_size", size(&Window::inner_size));
  add_window_op(table, "scale_factor",
                [](Window& w, const PluginCall&) { return to_json(w.scale_factor()); });
  add_window_op(table, "current_monitor", [](Window& w, const PluginCall&) -> Result<Json> {
    KVT_TRY_ASSIGN(auto m, w.current_monitor());
    return monitor_json(m);
  });
  // Monitor and window-list commands need no target window, so they bypass `add_window_op`.
  table.add("plugin:window|primary_monitor", {[](PluginEnv& env, PluginCall call) -> Status {
              return call.answer(monitor_json(env.windows.primary_monitor()));
            }});
  table.add("plugin:window|available_monitors", {[](PluginEnv& env, PluginCall call) -> Status {
              Json list = Json::array();
              for (const auto& m : env.windows.available_monitors())
                list.push_back(monitor_json(m));
              return call.answer(std::move(list));
            }});
  table.add("plugin:window|get_all_windows", {[](PluginEnv& env, PluginCall call) -> Status {
              return call.answer(Json(env.windows.labels()));
            }});
  table.add("plugin:webview|create_webview_window", {[](PluginEnv& env, PluginCall call) -> Status {
              // The options come from the `options` member, which is JSON null when absent, and
              // are rejected by `read_window_options` before any window is made.
              KVT_TRY_ASSIGN(auto options, read_window_options(call.args.value("options", Json())));
              return call.answer(to_json(env.windows.create(options)));
            }});
}

void add_event_commands(PluginTable& table) {
  // A missing payload is sent as null to every window.
  table.add("plugin:event|emit", {[](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto event, read_args(call).string("event"));
              env.app.emit_all(event, call.args.value("payload", Json()));
              return call.answer(Json(nullptr));
            }});
  table.add("plugin:event|emit_to", {[](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto target, read_args(call).string("target"));
              KVT_TRY_ASSIGN(auto event, read_args(call).string("event"));
              env.emit_to(target, event, call.args.value("payload", Json()));
              return call.answer(Json(nullptr));
            }});
  // Listening is the page's own bookkeeping; the native side only hands out ids.
  table.add("plugin:event|listen", {[](PluginEnv& env, PluginCall call) -> Status {
              // Post-increment: the first listener gets the current value, and each later call
              // gets the next one.
              return call.answer(Json(env.next_listener_id++));
            }});
  // Only acknowledges; the page drops its own listener.
  table.add("plugin:event|unlisten",
            {[](PluginEnv&, PluginCall call) -> Status { return call.answer(Json(nullptr)); }});
}

void add_app_commands(PluginTable& table) {
  table.add("plugin:app|name", {[](PluginEnv& env, PluginCall call) -> Status {
              return call.answer(Json(env.context.package.name));
            }});
  table.add("plugin:app|version", {[](PluginEnv& env, PluginCall call) -> Status {
              return call.answer(Json(env.context.config.version.to_string()));
            }});
  table.add("plugin:app|identifier", {[](PluginEnv& env, PluginCall call) -> Status {
              return call.answer(Json(env.context.config.identifier));
            }});
}

void add_path_commands(PluginTable& table) {
  table.add("plugin:path|resolve_directory", {[](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto directory, read_args(call).string("directory"));
              std::optional<std::filesystem::path> path;
              // Only three names are known, and any other fails. A known folder that cannot be
              // found fails with the same text.
              if (directory == "AppData") {
                path = env.app_data_dir;
              } else if (directory == "Download") {
                path = known_folders::downloads();
              } else if (directory == "Home") {
                path = known_folders::home();
              } else {
                return fail("unknown path: " + directory);
              }
              if (!path) return fail("unknown path: " + directory);
              return call.answer(Json(path->string()));
            }});
}

}  // namespace

// Each group adds its commands to the same table.
void add_core_commands(PluginTable& table) {
  add_window_commands(table);
  add_event_commands(table);
  add_app_commands(table);
  add_path_commands(table);
}

}  // namespace kvt
