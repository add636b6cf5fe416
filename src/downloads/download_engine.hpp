#pragma once
// The download engine: one transfer of a task's file, and the two ways every change of a task
// reaches the pages.

#include <memory>
#include <string>

#include "downloads/download_state.hpp"
#include "runtime/result.hpp"
#include "runtime/runtime.hpp"

namespace kvt {

// The detached body of an accepted start: waits for the task's earlier transfer to stop, runs
// the transfer and records its failure as the task's Error.
Task<void> run_download_task(DownloadState state, std::string task_id, TransferTicket ticket);

// One transfer, start to end; blocks its thread (run it on the blocking pool). The error is the
// task's failure text.
Status download_task_file(const DownloadState& state, const std::string& task_id,
                          const TransferTicket& ticket);

// Sets the status (Completed also sets `end_time` and progress 100), then sends the task.
// With an `owner` that has been told to stop, nothing changes and nothing is sent.
Status set_task_status(const DownloadState& state, const std::string& task_id,
                       DownloadStatus status, const TransferControl* owner = nullptr);

// Sends "download-progress" with a copy of the task to every window; nothing when it is gone.
void emit_download_progress(const DownloadState& state, const std::string& task_id);

}  // namespace kvt
