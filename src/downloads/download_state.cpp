#include "downloads/download_state.hpp"

namespace kvt {

Result<DownloadState> new_download_state(AppHandle& app, http::ClientOptions options) {
  auto client = http::Client::create(options);
  if (!client) return fail(client.error());
  return DownloadState{&app, std::make_shared<TaskTable>(), std::move(*client)};
}

Status install_download_state(AppHandle& app) {
  auto state = new_download_state(app);
  if (!state) return fail(state.error());
  if (!app.states().manage(std::make_shared<DownloadState>(std::move(*state)))) {
    return fail("DownloadState is registered already");
  }
  return {};
}

}  // namespace kvt
