// The options of a window a page asks for, each checked against its type.

#include "framework/plugins/window_options.hpp"

#include "framework/plugins/plugin.hpp"

namespace kvt {
namespace {

// Every rejection carries this prefix, so the page sees which call failed, e.g. "invalid args
// `options` for command `create_webview_window`: a window needs a label".
std::string options_error(std::string_view text) {
  return "invalid args `options` for command `create_webview_window`: " + std::string(text);
}

// Reads keys into a WindowConfig one call at a time. After a bad key it keeps reading but keeps
// only the first error, so the caller checks error() once at the end.
class OptionsReader {
 public:
  explicit OptionsReader(const Json& options) : options_(options) {}

  const std::optional<std::string>& error() const { return error_; }

  // Each leaves `target` as it is when the key is absent or null, and records the first bad key.
  void text(std::string_view key, std::string& target) {
    if (const Json* value = find(key)) {
      if (value->is_string()) {
        target = value->get<std::string>();
      } else {
        bad(key, type_mismatch(*value, "a string"));
      }
    }
  }
  void flag(std::string_view key, bool& target) {
    if (const Json* value = find(key)) {
      if (value->is_boolean()) {
        target = value->get<bool>();
      } else {
        bad(key, type_mismatch(*value, "a boolean"));
      }
    }
  }
  // A plain double changes only when the key holds an accepted length; an absent, null or bad key
  // leaves the default.
  void length(std::string_view key, double& target) {
    std::optional<double> read;
    length(key, read);
    if (read) target = *read;
  }
  void length(std::string_view key, std::optional<double>& target) {
    if (const Json* value = find(key)) {
      // read_pixels decides whether the value is accepted and supplies the error text; the value
      // stored is read as a double.
      if (auto pixels = read_pixels(*value); pixels) {
        target = value->get<double>();
      } else {
        bad(key, pixels.error());
      }
    }
  }

 private:
  const Json* find(std::string_view key) const {
    auto it = options_.find(key);
    // A key set to null counts as absent, so the target keeps its default.
    return it == options_.end() || it->is_null() ? nullptr : &*it;
  }
  void bad(std::string_view key, const std::string& reason) {
    if (!error_) error_ = options_error("`" + std::string(key) + "`: " + reason);
  }

  const Json& options_;
  std::optional<std::string> error_;
};

}  // namespace

Result<WindowConfig> read_window_options(const Json& options) {
  // A non-object is refused before any key is read.
  if (!options.is_object()) return fail(options_error(type_mismatch(options, "a map")));
  auto label = options.find("label");
  // The label is checked first, so a missing or empty label is reported even when other keys are
  // also wrong.
  if (label == options.end() || !label->is_string() || label->get<std::string>().empty()) {
    return fail(options_error("a window needs a label"));
  }
  WindowConfig w;
  w.label = label->get<std::string>();
  // The default address when the page gives no url.
  w.url = "index.html";
  OptionsReader read(options);
  read.text("url", w.url);
  read.text("title", w.title);
  read.length("width", w.width);
  read.length("height", w.height);
  read.length("minWidth", w.min_width);
  read.length("minHeight", w.min_height);
  read.length("x", w.x);
  read.length("y", w.y);
  read.flag("center", w.center);
  read.flag("resizable", w.resizable);
  read.flag("maximizable", w.maximizable);
  read.flag("minimizable", w.minimizable);
  read.flag("decorations", w.decorations);
  read.flag("transparent", w.transparent);
  read.flag("alwaysOnTop", w.always_on_top);
  read.flag("skipTaskbar", w.skip_taskbar);
  read.flag("visible", w.visible);
  read.flag("focus", w.focus);
  read.flag("shadow", w.shadow);
  read.flag("hiddenTitle", w.hidden_title);
  // Only the text of the first bad key reaches the page.
  if (read.error()) return fail(*read.error());
  return w;
}

}  // namespace kvt
