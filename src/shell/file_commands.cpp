#include "shell/file_commands.hpp"

#include <sys/stat.h>

#include <system_error>

#include "framework/api/file_manager.hpp"
#include "framework/api/known_folders.hpp"
#include "runtime/console.hpp"
#include "shell/profile_path.hpp"

namespace kvt {
namespace fs = std::filesystem;

std::string greet(const std::string& name) {
  return "Hello, " + name + "! You've been greeted from the native side!";
}

CommandValue delete_file_safe(const std::string& path) {
  console::out("尝试删除文件: " + path);
  const std::string refused = "只能删除用户目录下的文件: " + path;

  const auto home = known_folders::home();
  if (!home) return fail(refused);
  const auto components = normalised_absolute_components(path);
  const auto home_components = normalised_absolute_components(home->string());
  if (!components || !home_components || !starts_with_components(*components, *home_components)) {
    return fail(refused);
  }

  std::string normalised;
  for (const auto& part : *components) normalised += "/" + part;
  if (normalised.empty()) normalised = "/";

  std::error_code error;
  const fs::file_status status = fs::status(normalised, error);
  if (error || !fs::exists(status)) return Json(true);  // nothing to delete

  // The text lies inside the profile folder; a link may still lead out of it.
  const fs::path real = fs::canonical(normalised, error);
  if (error) return fail(refused);
  const fs::path real_home = fs::canonical(*home, error);
  if (error || !lies_within(real, real_home)) return fail(refused);

  if (!fs::is_regular_file(status)) return fail("路径不是文件: " + path);

  if (!fs::remove(normalised, error) || error) {
    const std::string cause = error ? error.message() : "file vanished";
    console::out("❌ 文件删除失败: " + path + " - " + cause);
    return fail("删除失败: " + cause);
  }
  console::out("✅ 文件删除成功: " + path);
  return Json(true);
}

CommandValue open_file_in_directory(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("文件不存在: " + path);

  std::error_code error;
  fs::path target = fs::canonical(path, error);
  if (error) {
    console::out("警告: 无法获取规范路径: " + error.message());
    target = path;
  }
  console::out("尝试打开文件路径: " + target.string());

  auto shown = show_item_in_file_manager(target);
  if (shown) return Json(nullptr);
  console::out("方法1失败，尝试方法2: " + shown.error());

  // The second way opens the containing folder (or the folder itself) without a selection.
  const fs::path folder = fs::is_directory(target) ? target : target.parent_path();
  // The opener says at once whether it found a way to open the folder.
  auto opened = run_opener("xdg-open", {folder.string()});
  if (!opened) return fail("执行命令失败: " + opened.error());
  return Json(nullptr);
}

void register_file_commands(CommandTable& table) {
  table.add(
      {"greet", {{"name", ArgKind::String}}, InlineBody([](const CommandInput& in) -> CommandValue {
         return Json(greet(in.string("name")));
       })});
  // The file manager may take its time or never answer: the call waits on the blocking pool so
  // the window thread goes on answering calls and delivering events.
  table.add({"open_file_in_directory",
             {{"path", ArgKind::String}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               auto show = [path = in.string("path")] { return open_file_in_directory(path); };
               co_return co_await in.app.runtime().blocking(std::move(show));
             })});
  table.add({"delete_file_safe",
             {{"path", ArgKind::String}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               co_return delete_file_safe(in.string("path"));
             })});
}

}  // namespace kvt
