// The opener: links and URLs through the system's handler, showing an item in the file manager.

#include "framework/plugins/opener_plugin.hpp"

#include "framework/api/file_manager.hpp"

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
  reply(shown.map([] { return Json(nullptr); }));
}

}  // namespace

void add_opener_plugin(PluginTable& table) {
  table.add("plugin:opener|open_url",
            {[](PluginEnv& env, PluginCall call) -> Status {
               KVT_TRY_ASSIGN(auto url, read_args(call).string("url"));
               KVT_TRY(env.open_uri(url));
               return call.answer(Json(nullptr));
             },
             [](const PluginEnv&, const PluginCall& call) -> Result<GateTargets> {
               KVT_TRY_ASSIGN(auto url, read_args(call).string("url"));
               return GateTargets{{}, url};
             }});
  table.add("plugin:opener|reveal_item_in_dir", {[](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto path, read_args(call).string("path"));
              // Off the window thread: the file manager may be slow or never answer.
              env.app.runtime().spawn(reveal(env.app.runtime(), path, std::move(call.reply)));
              return {};
            }});
}

}  // namespace kvt
