#include "framework/gtk/gtk_app.hpp"
#include "framework/gtk/web_process_heap.hpp"
#include "framework/plugins/app_builder.hpp"

namespace kvt {

Result<int> build_and_run(AppDefinition definition, const AppContext& context,
                          const EmbeddedPage& page, std::vector<std::string> args) {
  // Before the plugins start any thread, and before WebKit starts its web processes.
  fix_web_process_mmap_threshold();
  keep_web_process_jit_lean();
  // Plugins are set up in their order before the display is opened, so a second start hands
  // over without needing one.
  std::vector<PluginStart> starts;
  const PluginSetupInfo info{context, args};
  for (const Plugin& plugin : definition.plugins) {
    if (!plugin.setup) continue;
    auto start = plugin.setup(info);
    if (!start) return fail("plugin " + plugin.name + ": " + start.error());
    starts.push_back(std::move(*start));
  }
  auto app = std::make_unique<GtkApp>(std::move(definition), context, page, std::move(args));
  KVT_TRY(app->init(starts));
  const int code = app->run();
  // Detached tasks and the idle sweep are not waited for: the process ends with the loop.
  end_process(code);
}

}  // namespace kvt
