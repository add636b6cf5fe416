// The shell plugin's open, limited to its default scope.

#include "framework/plugins/shell_plugin.hpp"

#include <regex>

namespace kvt {

void add_shell_plugin(PluginTable& table) {
  table.add("plugin:shell|open", {[](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto path, read_args(call).string("path"));
              // The shell plugin's default open scope: web, mail and phone URLs only.
              static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
              if (!std::regex_search(path, allowed)) {
                return fail(
                    "scoped command argument at position 0 was found, but "
                    "failed regex validation");
              }
              KVT_TRY(env.open_uri(path));
              return call.answer(Json(nullptr));
            }});
}

}  // namespace kvt
