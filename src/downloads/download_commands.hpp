#pragma once
// The seven task commands: add, start, resume, pause, cancel, delete and list.

#include <string>
#include <vector>

#include "commands/command.hpp"
#include "downloads/download_state.hpp"

namespace kvt {

void register_download_commands(CommandTable& table);

// The bodies, callable without a dispatcher.
Result<std::string> add_download_task(const DownloadState& state, const std::string& url,
                                      const std::string& file_name_down, const Json& userinfo,
                                      const std::string& save_dir);
// `start_download` and `resume_download`.
Status start_download_task(const DownloadState& state, const std::string& task_id);
std::vector<DownloadTask> list_download_tasks(const DownloadState& state);
Status remove_download_task(const DownloadState& state, const std::string& task_id);

}  // namespace kvt
