// The one grant of the page's two windows and what it resolves to.

#include <initializer_list>

#include "config/app_context.hpp"

namespace kvt {
namespace {

// One module name with the bare names of the commands granted in it; kAllowed holds one entry per
// module.
struct ModuleCommands {
  const char* module;
  std::initializer_list<const char*> commands;
};

// The resolved allow-list, module by module.
const ModuleCommands kAllowed[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
      "framework_version"}},
    {"deep-link", {"get_current", "register"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"copy_file", "exists", "mkdir", "read_text_file", "write_text_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
      "webview_size"}},
    {"window",
     {"available_monitors",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_always_on_top",
      "set_focus",
      "set_position",
      "set_size",
      "show",
      "start_dragging",
      "theme",
      "title",
      "unminimize"}},
};

}  // namespace

// Returns the single grant "main-capability": the listed permission identifiers, an explicit
// allow-list expanded from kAllowed, the file-system scope and the opener's URL scope.
// build_app_context calls it once.
Capability default_capability() {
  Capability capability;
  capability.identifier = "main-capability";
  // These labels must match the windows' own labels; "main" is the one main_window defines.
  capability.windows = {"main", "float"};
  // Kept as identifier strings in the order listed; this list is written by hand and is not
  // derived from kAllowed, even where a command appears in both.
  capability.permissions = {
      "core:default",
      "core:window:allow-close",
      "core:window:allow-create",
      "core:window:allow-hide",
      "core:window:allow-set-always-on-top",
      "core:window:allow-set-focus",
      "core:window:allow-set-position",
      "core:window:allow-set-size",
      "core:window:allow-show",
      "core:window:allow-start-dragging",
      "core:window:allow-unminimize",
      "core:webview:allow-create-webview-window",
      "deep-link:default",
      "deep-link:allow-register",
      "dialog:default",
      "fs:allow-copy-file",
      "fs:allow-exists",
      "fs:allow-mkdir",
      "fs:allow-read-text-file",
      "fs:allow-write-text-file",
      "opener:default",
      "shell:default",
  };
  // Expands kAllowed into one entry per command, in table order. For example, module "fs" with
  // command "exists" gives "plugin:fs|exists", bound to both windows, with true as its third
  // field.
  for (const auto& module : kAllowed) {
    for (const char* command : module.commands) {
      // Each entry copies capability.windows as it is at this point, so the windows must be
      // assigned before this loop runs.
      capability.allowed.push_back(
          {"plugin:" + std::string(module.module) + "|" + command, capability.windows, true});
    }
  }
  // The two files, and the copies of a damaged one that the page keeps beside it before
  // writing the file anew ("*" stands for the time stamp and stays within the folder).
  capability.fs_scope = {"$APPDATA/kvt_data", "$APPDATA/kvt_data/accounts.json",
                         "$APPDATA/kvt_data/download_config.json",
                         "$APPDATA/kvt_data/accounts.damaged-*.json",
                         "$APPDATA/kvt_data/download_config.damaged-*.json"};
  // Each pattern is a scheme prefix followed by "*".
  capability.opener_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return capability;
}

}  // namespace kvt
