#include "shell/second_instance.hpp"

#include "framework/api/window.hpp"
#include "runtime/console.hpp"
#include "runtime/json.hpp"

namespace kvt {

std::string deep_link_event_script(std::string_view url) {
  // JSON text is a JavaScript expression that reads back exactly as the URL; ASCII only, so no
  // line or paragraph separator reaches the script parser as it is.
  const std::string detail =
      Json(std::string(url)).dump(-1, ' ', true, Json::error_handler_t::replace);
  return "window.dispatchEvent(new CustomEvent('deep-link-url', { detail: " + detail + " }));";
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
