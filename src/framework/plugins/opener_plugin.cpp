// The opener (links and URLs through the system's handler, showing an item in the file manager)
// and the shell plugin's open.

#include <regex>

#include "framework/file_manager.hpp"
#include "framework/plugins/plugin.hpp"

namespace kvt {

std::string_view opener_link_script() {
  // Takes over a primary-button click, not handled by the page, without Meta or Alt, on a link
  // that opens elsewhere (target "_blank", or Ctrl/Shift held) with a web, mail or phone URL.
  return R"JS((function () {
  if (window.__KVT_OPENER__) return;
  window.__KVT_OPENER__ = true;
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var el = e.target;
    while (el && !(el.tagName === 'A' && el.href)) el = el.parentElement;
    if (!el) return;
    if (!(el.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(el.href, document.baseURI); } catch (_) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    var done = window.webkit.messageHandlers.kvt.postMessage(
      { cmd: 'plugin:opener|open_url', args: { url: url.href } });
    if (done && done.catch) done.catch(function () {});
  });
})();)JS";
}

namespace {

Task<void> reveal(Runtime& runtime, std::string path, std::function<void(Result<Json>)> reply) {
  auto show = [path = std::move(path)] { return show_item_in_file_manager(path); };
  Status shown = co_await runtime.blocking(std::move(show));
  reply(shown ? Result<Json>(Json(nullptr)) : Result<Json>(fail(shown.error())));
}

}  // namespace

void add_opener_plugin(PluginTable& table) {
  table.add("plugin:opener|open_url",
            {[](PluginEnv& env, PluginCall call) {
               auto url = read_args(call).string("url");
               if (!url) return call.reply(fail(url.error()));
               auto opened = env.open_uri(*url);
               if (!opened) return call.reply(fail(opened.error()));
               call.reply(Json(nullptr));
             },
             [](const PluginEnv&, const PluginCall& call) -> Result<GateTargets> {
               auto url = read_args(call).string("url");
               if (!url) return fail(url.error());
               return GateTargets{std::nullopt, *url};
             }});
  table.add("plugin:opener|reveal_item_in_dir", {[](PluginEnv& env, PluginCall call) {
              auto path = read_args(call).string("path");
              if (!path) return call.reply(fail(path.error()));
              // Off the window thread: the file manager may be slow or never answer.
              env.app.runtime().spawn(reveal(env.app.runtime(), *path, std::move(call.reply)));
            }});
}

void add_shell_plugin(PluginTable& table) {
  table.add("plugin:shell|open", {[](PluginEnv& env, PluginCall call) {
              auto path = read_args(call).string("path");
              if (!path) return call.reply(fail(path.error()));
              // The shell plugin's default open scope: web, mail and phone URLs only.
              static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
              if (!std::regex_search(*path, allowed)) {
                return call.reply(
                    fail("scoped command argument at position 0 was found, but "
                         "failed regex validation"));
              }
              auto opened = env.open_uri(*path);
              if (!opened) return call.reply(fail(opened.error()));
              call.reply(Json(nullptr));
            }});
}

}  // namespace kvt
