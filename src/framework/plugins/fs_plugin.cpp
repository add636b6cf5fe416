// File-system access: commands on paths that the gate has checked against the scope.

#include "framework/plugins/fs_plugin.hpp"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "runtime/replace_file.hpp"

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
  return GateTargets{{path.string()}, std::nullopt};
}

std::string os_error(const std::string& what, const fs::path& path, std::string_view message) {
  return "failed to " + what + " at path: " + path.string() +
         " with error: " + std::string(message);
}

std::string os_error(const std::string& what, const fs::path& path, const std::error_code& e) {
  return os_error(what, path, e.message());
}

// The offset of the first byte that does not belong to UTF-8 text, if any. NUL is a character
// of its own, which the validator would refuse within a counted run.
std::optional<std::size_t> first_non_utf8(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t nul = std::min(bytes.find('\0', start), bytes.size());
    const char* end = nullptr;
    if (!g_utf8_validate_len(bytes.data() + start, nul - start, &end)) {
      return static_cast<std::size_t>(end - bytes.data());
    }
    start = nul + 1;
  }
  return std::nullopt;
}

Result<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail(os_error("open file", path, std::error_code(errno, std::generic_category())));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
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

// `fromPath` and `toPath`, each resolved like `path`.
Result<std::pair<fs::path, fs::path>> copy_paths(const PluginEnv& env, const PluginCall& call) {
  const ArgReader args = read_args(call);
  KVT_TRY_ASSIGN(auto from, args.string("fromPath"));
  KVT_TRY_ASSIGN(auto to, args.string("toPath"));
  Json one = call.args;
  one["path"] = from;
  KVT_TRY_ASSIGN(auto from_path, fs_target_path(env, one));
  one["path"] = to;
  KVT_TRY_ASSIGN(auto to_path, fs_target_path(env, one));
  return std::pair{from_path, to_path};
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
    KVT_TRY_ASSIGN(auto bytes, read_bytes(path));
    // Handed on as it is, such a text would reach the page with replacement characters and be
    // written back that way: the caller learns instead that the file is not text.
    if (auto bad = first_non_utf8(bytes)) {
      return fail(os_error("read file", path,
                           "the file is not UTF-8 text (byte " + std::to_string(*bad) + ")"));
    }
    return Json(std::move(bytes));
  });
  add(table, "write_text_file", [](const fs::path& path, const PluginCall& call) -> Result<Json> {
    KVT_TRY_ASSIGN(auto contents, read_args(call).string("contents"));
    if (auto written = replace_file_synced(path, contents); !written) {
      return fail(os_error("write file", path, written.error()));
    }
    return Json(nullptr);
  });
  // A byte-for-byte copy, e.g. of a damaged file kept aside before the file is written anew.
  table.add("plugin:fs|copy_file",
            {[](PluginEnv& env, PluginCall call) -> Status {
               KVT_TRY_ASSIGN(auto paths, copy_paths(env, call));
               const auto& [from, to] = paths;
               auto bytes = read_bytes(from);
               if (!bytes) return call.answer(fail(bytes.error()));
               if (auto written = replace_file_synced(to, *bytes); !written) {
                 return call.answer(fail(os_error("write file", to, written.error())));
               }
               return call.answer(Json(nullptr));
             },
             [](const PluginEnv& env, const PluginCall& call) -> Result<GateTargets> {
               KVT_TRY_ASSIGN(auto paths, copy_paths(env, call));
               return GateTargets{{paths.first.string(), paths.second.string()}, std::nullopt};
             }});
}

}  // namespace kvt
