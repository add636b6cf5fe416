/*
 * Downloads one URL whole into memory on the blocking pool, saves it in the download folder under
 * a name taken from the URL, checks its ZIP signature and extracts it into a subfolder named after
 * the archive. Failures are reported in steps: request failure, non-2xx status, folder creation,
 * incomplete body, saving, signature and extraction. Only after a successful extraction is the
 * saved archive deleted, when asked; a failed delete is only logged and does not change the
 * result.
 */
#include "downloads/zip/download_and_extract.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "downloads/file_names.hpp"
#include "downloads/http/http_client.hpp"
#include "downloads/zip/extract_zip.hpp"
#include "downloads/zip/name_text.hpp"
#include "downloads/zip/zip_error.hpp"
#include "downloads/zip/zip_signature.hpp"
#include "runtime/console.hpp"
#include "runtime/errno_text.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/write_all.hpp"

namespace kvt {
namespace fs = std::filesystem;

namespace {

// A client of its own for each call, without any time limit.
http::ClientOptions unlimited() {
  // About a hundred years, 876000 hours, used in place of no limit.
  constexpr auto kForever = std::chrono::hours(24 * 365 * 100);
  http::ClientOptions options;
  options.connect_timeout = kForever;
  options.stall_timeout = kForever;
  return options;
}

// Keeps the whole body of a successful response; an error response's body is not read.
class WholeBody final : public http::ResponseHandler {
 public:
  bool on_head(const http::ResponseHead& head) override {
    status = head.status();
    // Returning false for a status outside 200 to 299 is how the handler declines the body.
    return status >= 200 && status <= 299;
  }
  bool on_body(std::string_view chunk) override {
    body.append(chunk);
    return true;
  }

  long status = 0;
  std::string body;
};

struct Fetched {
  std::optional<http::GetError> error;
  long status = 0;
  std::string body;
};

Fetched fetch_whole(const std::string& url) {
  auto client = http::Client::create(unlimited());
  // A client that cannot be created is reported as a request-stage failure with no status.
  if (!client) return {http::GetError{http::FailedAt::Request, client.error()}};
  WholeBody body;
  auto done = (*client)->get(url, {}, body);
  // Status and whatever body arrived are kept even when the transfer failed, so later steps can
  // report them.
  Fetched fetched{std::nullopt, body.status, std::move(body.body)};
  if (!done) fetched.error = std::move(done.error());
  return fetched;
}

Status save_file(const fs::path& path, const std::string& body) {
  // O_TRUNC replaces an earlier download of the same name; the 0666 mode is narrowed by the
  // process umask.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return fail(errno_text(errno));
  if (auto written = write_all(file.get(), body); !written) return written;
  // The close result is returned, so an error reported by close also fails the save.
  return file.close();
}

}  // namespace

Task<Result<std::string>> download_and_extract(Runtime& runtime, std::string url,
                                               std::string download_dir, std::string extract_to,
                                               ArchiveAfterwards afterwards,
                                               ExistingFiles existing) {
  console::out("🔄 开始下载并自动解压: " + url);
  // The transfer waits on the network, so it goes to the blocking pool.
  auto fetch = [url] { return fetch_whole(url); };
  // The lambda owns its copy of url, so nothing it reads belongs to this coroutine frame while it
  // runs on another thread.
  Fetched response = co_await runtime.blocking(std::move(fetch));
  if (response.error && response.error->where == http::FailedAt::Request) {
    co_return fail("下载失败: " + response.error->text);
  }
  // on_body never refuses, so a handler-stage failure comes from on_head's status check and is
  // reported with the recorded status.
  if (response.error && response.error->where == http::FailedAt::Handler) {
    co_return fail("HTTP错误: " + http::status_text(response.status));
  }

  const std::string file_name = file_name_from_url(url);
  // A NUL byte cannot reach the operating system inside a path, so it is refused before any folder
  // is made.
  if (download_dir.find('\0') != std::string::npos) {
    co_return fail("创建下载目录失败: " + std::string(kNulInPath));
  }
  std::error_code error;
  fs::create_directories(download_dir, error);
  if (error) co_return fail("创建下载目录失败: " + error.message());
  const fs::path saved = fs::path(download_dir) / file_name;

  // Other transfer failures are reported only here, after the download folder already exists.
  if (response.error) co_return fail("读取数据失败: " + response.error->text);
  if (auto written = save_file(saved, response.body); !written) {
    co_return fail("保存文件失败: " + written.error());
  }
  const std::string saved_text = zip::utf8_lossy(saved.string());
  console::out("✅ 文件下载完成: " + saved_text);

  // A file that is not a ZIP, or fails to extract, stays on disk since deletion comes only after
  // success.
  if (!is_zip_file(saved.string())) co_return fail("下载的文件不是ZIP格式: " + file_name);
  console::out("📦 开始解压ZIP文件...");
  KVT_CO_TRY_ASSIGN(const std::string summary,
                    extract_zip(saved_text, extract_to, existing, TargetFolder::ArchiveSubfolder));

  if (afterwards == ArchiveAfterwards::Delete) {
    // remove returns false without an error when the file is already gone, which the message
    // reports as vanished.
    if (fs::remove(saved, error) && !error) {
      console::out("🗑️ 已删除原始ZIP文件");
    } else {
      console::out("⚠️ 删除ZIP文件失败: " + (error ? error.message() : "file vanished") +
                   " (可忽略)");
    }
  }
  co_return "下载并解压完成！\n" + summary;
}

}  // namespace kvt
