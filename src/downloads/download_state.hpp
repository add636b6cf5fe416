#pragma once
// The registered state of the download manager: the application handle, the task table and the
// HTTP client that every transfer shares. Copies share the same table and client.

#include <memory>
#include <string_view>

#include "commands/app_handle.hpp"
#include "downloads/http/http_client.hpp"
#include "downloads/task_table.hpp"
#include "runtime/result.hpp"

namespace kvt {

struct DownloadState {
  static constexpr std::string_view kStateName = "DownloadState";
  AppHandle* app_handle = nullptr;  // outlives every state and transfer
  std::shared_ptr<TaskTable> tasks;
  std::shared_ptr<const http::Client> client;
};

// An empty table and the shared client. Building the client is the only step that can fail.
Result<DownloadState> new_download_state(AppHandle& app, http::ClientOptions options = {});

inline DownloadState clone_download_state(const DownloadState& state) {
  return state;
}

// Builds the state and registers it with the application; a failure is fatal at start-up.
Status install_download_state(AppHandle& app);

}  // namespace kvt
