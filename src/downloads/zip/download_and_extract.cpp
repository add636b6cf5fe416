#include "downloads/zip/download_and_extract.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "downloads/zip/extract_zip.hpp"
#include "downloads/zip/http_get.hpp"
#include "downloads/zip/name_text.hpp"
#include "downloads/zip/url_file_name.hpp"
#include "downloads/zip/zip_error.hpp"
#include "downloads/zip/zip_signature.hpp"
#include "runtime/console.hpp"

namespace kvt {
namespace fs = std::filesystem;

namespace {

Status save_file(const fs::path& path, const std::vector<char>& body) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(zip::os_message(errno));
  std::size_t done = 0;
  while (done < body.size()) {
    const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(zip::os_message(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(zip::os_message(errno));
  return {};
}

}  // namespace

Task<Result<std::string>> download_and_extract(Runtime& runtime, std::string url,
                                               std::string download_dir, std::string extract_to,
                                               bool delete_zip_after_extract,
                                               bool overwrite_files) {
  console::out("🔄 开始下载并自动解压: " + url);
  // The transfer waits on the network, so it goes to the blocking pool; a client of its own.
  auto fetch = [url] { return zip::http_get(url); };
  zip::HttpGetOutcome response = co_await runtime.blocking(std::move(fetch));
  if (response.status == 0) co_return fail("下载失败: " + response.error);
  if (response.status < 200 || response.status > 299) {
    co_return fail("HTTP错误: " + zip::status_text(response.status));
  }

  const std::string file_name = zip::file_name_from_url(url);
  std::error_code error;
  fs::create_directories(download_dir, error);
  if (error) co_return fail("创建下载目录失败: " + error.message());
  const fs::path saved = fs::path(download_dir) / file_name;

  if (!response.completed) co_return fail("读取数据失败: " + response.error);
  if (auto written = save_file(saved, response.body); !written) {
    co_return fail("保存文件失败: " + written.error());
  }
  const std::string saved_text = zip::utf8_lossy(saved.string());
  console::out("✅ 文件下载完成: " + saved_text);

  if (!is_zip_file(saved.string())) co_return fail("下载的文件不是ZIP格式: " + file_name);
  console::out("📦 开始解压ZIP文件...");
  auto summary = extract_zip(saved_text, extract_to, overwrite_files, true);
  if (!summary) co_return fail(summary.error());

  if (delete_zip_after_extract) {
    if (fs::remove(saved, error) && !error) {
      console::out("🗑️ 已删除原始ZIP文件");
    } else {
      console::out("⚠️ 删除ZIP文件失败: " + (error ? error.message() : "file vanished") +
                   " (可忽略)");
    }
  }
  co_return "下载并解压完成！\n" + *summary;
}

}  // namespace kvt
