// File-system access: four commands on paths that the gate has checked against the scope.

#include "framework/plugins/fs_plugin.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "runtime/uuid.hpp"

namespace kvt {
namespace fs = std::filesystem;

Result<fs::path> fs_target_path(const PluginEnv& env, const Json& args) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) {
    return fail("invalid args `path`: expected a string");
  }
  fs::path path = args["path"].get<std::string>();
  auto base = args.find("baseDir");
  if (base != args.end() && !base->is_null()) {
    if (!base->is_string() || base->get<std::string>() != "AppData") {
      return fail("unknown base directory: " + base->dump());
    }
    path = env.app_data_dir / path;
  }
  return path.lexically_normal();
}

namespace {

Result<GateTargets> fs_targets(const PluginEnv& env, const PluginCall& call) {
  KVT_TRY_ASSIGN(auto path, fs_target_path(env, call.args));
  return GateTargets{path.string(), std::nullopt};
}

std::string os_error(const std::string& what, const fs::path& path, const std::error_code& e) {
  return "failed to " + what + " at path: " + path.string() + " with error: " + e.message();
}

void add(PluginTable& table, const char* name,
         std::function<Result<Json>(const fs::path&, const PluginCall&)> body) {
  table.add(std::string("plugin:fs|") + name,
            {[body = std::move(body)](PluginEnv& env, PluginCall call) -> Status {
               KVT_TRY_ASSIGN(auto path, fs_target_path(env, call.args));
               return call.answer(body(path, call));
             },
             fs_targets});
}

}  // namespace

void add_fs_plugin(PluginTable& table) {
  add(table, "exists", [](const fs::path& path, const PluginCall&) -> Result<Json> {
    std::error_code error;
    return Json(fs::exists(path, error) && !error);
  });
  add(table, "mkdir", [](const fs::path& path, const PluginCall& call) -> Result<Json> {
    KVT_TRY_ASSIGN(auto recursive, read_args(call).optional_boolean("recursive", false));
    std::error_code error;
    if (recursive) {
      fs::create_directories(path, error);
    } else {
      fs::create_directory(path, error);
    }
    if (error) return fail(os_error("create directory", path, error));
    return Json(nullptr);
  });
  add(table, "read_text_file", [](const fs::path& path, const PluginCall&) -> Result<Json> {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return fail(os_error("open file", path, std::error_code(errno, std::generic_category())));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Json(text.str());
  });
  add(table, "write_text_file", [](const fs::path& path, const PluginCall& call) -> Result<Json> {
    KVT_TRY_ASSIGN(auto contents, read_args(call).string("contents"));
    // Written beside the target and renamed over it, so a crash mid-write never leaves a
    // half-written accounts or settings file behind.
    const fs::path staging = path.string() + ".kvt-" + new_uuid_v4() + ".tmp";
    {
      std::ofstream out(staging, std::ios::binary | std::ios::trunc);
      if (!out) {
        return fail(os_error("open file", path, std::error_code(errno, std::generic_category())));
      }
      if (!(out << contents) || !out.flush()) {
        const std::error_code error(errno, std::generic_category());
        out.close();
        std::error_code ignored;
        fs::remove(staging, ignored);
        return fail(os_error("write file", path, error));
      }
    }
    std::error_code error;
    fs::rename(staging, path, error);
    if (error) {
      fs::remove(staging, error);
      return fail(os_error("write file", path, error));
    }
    return Json(nullptr);
  });
}

}  // namespace kvt
