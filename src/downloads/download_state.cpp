/*
 * Builds the download state, an empty task table plus a newly created HTTP client, and registers
 * it with the application once.
 */
#include "downloads/download_state.hpp"

namespace kvt {

Result<DownloadState> new_download_state(AppHandle& app, http::ClientOptions options) {
  KVT_TRY_ASSIGN(auto client, http::Client::create(options));
  return DownloadState{&app, std::make_shared<TaskTable>(), std::move(client)};
}

Status install_download_state(AppHandle& app) {
  KVT_TRY_ASSIGN(auto state, new_download_state(app));
  // A false from manage means a DownloadState is registered already, and this new one is
  // discarded.
  if (!app.states().manage(std::make_shared<DownloadState>(std::move(state)))) {
    return fail("DownloadState is registered already");
  }
  return {};
}

}  // namespace kvt
