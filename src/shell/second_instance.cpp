#include "shell/second_instance.hpp"

#include <cstdio>

#include "framework/api/window.hpp"
#include "runtime/console.hpp"

namespace kvt {

std::string js_single_quoted(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\'':
        out += "\\'";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9 in UTF-8) end a line inside older script parsers.
    if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  out += "'";
  return out;
}

std::string deep_link_event_script(std::string_view url) {
  return "window.dispatchEvent(new CustomEvent('deep-link-url', { detail: " +
         js_single_quoted(url) + " }));";
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args,
                        std::string_view deep_link_scheme) {
  const std::string prefix = std::string(deep_link_scheme) + "://";
  console::out("收到新实例请求，聚焦现有窗口");
  WindowManager* windows = app.windows();
  auto main = windows != nullptr ? windows->get("main") : nullptr;
  if (!main) return;
  (void)main->show();
  (void)main->set_focus();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with(prefix)) continue;
    // The query carries the authorisation code and is never written.
    console::out("单实例插件收到协议链接: " + arg.substr(0, arg.find('?')));
    (void)main->evaluate_script(deep_link_event_script(arg));
  }
}

}  // namespace kvt
