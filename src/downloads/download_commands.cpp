#include "downloads/download_commands.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "commands/registered.hpp"
#include "downloads/download_engine.hpp"
#include "downloads/file_names.hpp"
#include "downloads/local_time.hpp"
#include "runtime/console.hpp"
#include "runtime/uuid.hpp"

namespace kvt {
namespace {

constexpr int kMaxSuffix = 99;

// Nothing can exist at a path holding a NUL (its transfer fails when it opens the file).
bool exists_on_disk(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

// A whole file that the engine downloaded from `url`: a new task for it takes the name again,
// and its transfer finds the file complete instead of writing a second copy beside it.
bool completed_download_of(const std::string& path, const std::string& url) {
  if (path.find('\0') != std::string::npos) return false;
  std::string stored(url.size() + 1, '\0');
  const ssize_t n = ::getxattr(path.c_str(), kSourceUrlAttribute, stored.data(), stored.size());
  return n == static_cast<ssize_t>(url.size()) && stored.compare(0, url.size(), url) == 0;
}

Json task_json(const DownloadTask& task) {
  return Json(serialize_download_task(task));
}

using StateCommand = std::function<CommandValue(const DownloadState&, const CommandInput&)>;

TaskBody with_state(StateCommand command) {
  return [command = std::move(command)](CommandInput in) -> Task<CommandValue> {
    KVT_CO_TRY_ASSIGN(auto state, registered<DownloadState>(in));
    co_return command(*state, in);
  };
}

CommandValue null_or_error(const Status& status) {
  KVT_TRY(status);
  return Json(nullptr);
}

}  // namespace

Result<std::string> add_download_task(const DownloadState& state, const std::string& url,
                                      const std::string& file_name_down, const Json& userinfo,
                                      const std::string& save_dir) {
  DownloadTask task;
  task.id = new_uuid_v4();
  task.url = url;
  task.file_name = file_name_from_url(url);
  task.userinfo = userinfo;

  // Only a plain name directly inside the save folder; a folder part is dropped.
  const std::string_view asked = last_name_piece(file_name_down);
  const std::string chosen =
      !file_name_down.empty() && is_plain_file_name(asked) ? std::string(asked) : task.file_name;
  const auto [stem, extension] = split_file_name(chosen);

  // A name is free when nothing is on disk there and no task that may still write it (not yet
  // started, paused, or with a transfer running) holds it; an ended task's name is free again
  // once its file is gone. The table check and the insert are one locked step, so two adds
  // never receive one name; the disk is looked at outside the lock, and only transfers, which
  // hold their path in the table, create files there.
  const std::filesystem::path folder(save_dir);
  std::string name = chosen;
  for (int suffix = 1;; ++suffix) {
    task.file_path = (folder / name).string();
    task.final_file_name_actual = name;
    const bool free_on_disk =
        !exists_on_disk(task.file_path) || completed_download_of(task.file_path, url);
    if (free_on_disk && state.tasks->insert_if_path_free(task)) break;
    if (suffix > kMaxSuffix) return fail("无法生成可用的文件名，尝试了太多后缀");
    name = stem + "(" + std::to_string(suffix) + ")" + extension;
  }

  // No transfer writes this path now (the table said so), so a staging file there is what an
  // ended transfer or an earlier run of the program left: this task starts it afresh.
  if (task.file_path.find('\0') == std::string::npos) {
    ::unlink(staging_path_of(task.file_path).c_str());
  }

  console::out("📁 最终保存路径: " + task.file_path);
  if (name != chosen) console::out("📝 文件名已重命名为: " + name);
  emit_download_progress(state, task.id);
  console::out("✅ 添加下载任务: ID=" + task.id + ", 原始文件名=" + task.file_name +
               ", 别名=" + file_name_down + ", 保存路径=" + task.file_path);
  return task.id;
}

Status start_download_task(const DownloadState& state, const std::string& task_id) {
  KVT_TRY_ASSIGN(auto ticket, state.tasks->begin_transfer(task_id, local_time_rfc3339()));
  emit_download_progress(state, task_id);
  DownloadState transfer_state = clone_download_state(state);
  std::string id = task_id;
  state.app_handle->runtime().spawn(
      run_download_task(std::move(transfer_state), std::move(id), std::move(ticket)));
  return {};
}

std::vector<DownloadTask> list_download_tasks(const DownloadState& state) {
  return state.tasks->list();
}

Status remove_download_task(const DownloadState& state, const std::string& task_id) {
  return state.tasks->remove(task_id);
}

void register_download_commands(CommandTable& table) {
  const std::vector<ArgSpec> task_id_arg = {{"taskId", ArgKind::String}};

  table.add({"add_download_task",
             {{"url", ArgKind::String},
              {"fileNameDown", ArgKind::String},
              {"userinfo", ArgKind::Any},
              {"saveDir", ArgKind::String}},
             with_state([](const DownloadState& state, const CommandInput& in) -> CommandValue {
               KVT_TRY_ASSIGN(auto id,
                              add_download_task(state, in.string("url"), in.string("fileNameDown"),
                                                in.value("userinfo"), in.string("saveDir")));
               return Json(id);
             })});
  for (const char* name : {"start_download", "resume_download"}) {
    table.add(
        {name, task_id_arg, with_state([](const DownloadState& state, const CommandInput& in) {
           return null_or_error(start_download_task(state, in.string("taskId")));
         })});
  }
  table.add({"pause_download", task_id_arg,
             with_state([](const DownloadState& state, const CommandInput& in) {
               return null_or_error(
                   set_task_status(state, in.string("taskId"), {DownloadStatus::Kind::Paused, {}}));
             })});
  table.add({"cancel_download", task_id_arg,
             with_state([](const DownloadState& state, const CommandInput& in) {
               return null_or_error(set_task_status(state, in.string("taskId"),
                                                    {DownloadStatus::Kind::Cancelled, {}}));
             })});
  table.add({"delete_download_task", task_id_arg,
             with_state([](const DownloadState& state, const CommandInput& in) {
               return null_or_error(remove_download_task(state, in.string("taskId")));
             })});
  table.add({"get_download_tasks",
             {},
             with_state([](const DownloadState& state, const CommandInput&) -> CommandValue {
               Json list = Json::array();
               for (const DownloadTask& task : list_download_tasks(state)) {
                 list.push_back(task_json(task));
               }
               return list;
             })});
}

}  // namespace kvt
