// File-system access: commands on paths that the gate has checked against the scope.

#include "framework/plugins/fs_plugin.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "runtime/errno_text.hpp"
#include "runtime/private_folder.hpp"
#include "runtime/replace_file.hpp"
#include "runtime/unique_fd.hpp"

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

// The data files hold the account tokens: their folders and the files are the user's alone.
constexpr mode_t kDataFileMode = 0600;

Result<GateTargets> fs_targets(const PluginEnv& env, const PluginCall& call) {
  KVT_TRY_ASSIGN(auto path, fs_target_path(env, call.args));
  return GateTargets{{path.string()}, std::nullopt};
}

std::string os_error(const std::string& what, const fs::path& path, std::string_view message) {
  return "failed to " + what + " at path: " + path.string() +
         " with error: " + std::string(message);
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

// The whole file, or the system's text of the step that failed: a folder, or a read that breaks
// off, is a failure and never an empty or partial success.
Result<std::string> read_bytes(const fs::path& path) {
  const auto failed = [&](int error) {
    return fail(os_error("read file", path, errno_text(error)));
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error("open file", path, errno_text(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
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
    if (recursive) {
      if (auto made = create_private_folders(path); !made) {
        return fail(os_error("create directory", path, made.error()));
      }
    } else if (::mkdir(path.c_str(), 0700) != 0) {
      const int error = errno;
      std::error_code ignored;
      if (error != EEXIST || !fs::is_directory(path, ignored)) {
        return fail(os_error("create directory", path, errno_text(error)));
      }
    }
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
    if (auto written = replace_file_synced(path, contents, kDataFileMode); !written) {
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
               if (auto written = replace_file_synced(to, *bytes, kDataFileMode); !written) {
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
