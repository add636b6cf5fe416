#include "downloads/download_engine.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>

#include "downloads/file_names.hpp"
#include "downloads/local_time.hpp"
#include "runtime/console.hpp"
#include "runtime/errno_text.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/write_all.hpp"

namespace kvt {
namespace {

using Clock = std::chrono::steady_clock;

Result<std::uint64_t> file_size(const std::string& path) {
  if (has_nul(path)) return fail(std::string(kNulInPath));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(errno_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return !has_nul(path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A whole unsigned 64-bit decimal, a leading "+" allowed.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The complete length of "bytes 100-999/1000"; 0 for "/*" or anything unreadable.
std::uint64_t total_from_content_range(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7e)) return 0;
  }
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return 0;
  return parse_u64(value.substr(slash + 1)).value_or(0);
}

// Bytes per second as an integer: the fraction dropped, saturating at the largest value.
std::uint64_t bytes_per_second(std::uint64_t bytes, Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds <= 0.0) return 0;
  const double rate = static_cast<double>(bytes) / seconds;
  if (rate >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(rate);
}

double percent(std::uint64_t done, std::uint64_t total) {
  return total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
}

// If-Range needs a strong validator: a strong ETag, else the Last-Modified date.
std::string resume_validator(const http::ResponseHead& head) {
  if (auto etag = head.header("ETag"); etag && !etag->empty() && !etag->starts_with("W/")) {
    return *etag;
  }
  return head.header("Last-Modified").value_or("");
}

void apply_status(DownloadTask& task, DownloadStatus status) {
  if (status.kind == DownloadStatus::Kind::Completed) {
    task.end_time = local_time_rfc3339();
    task.progress = 100.0;
  }
  task.status = std::move(status);
}

// Applies `change` to the task in one locked step, then sends it. A transfer replaced by a newer
// one (`owner` told to stop) records and sends nothing more.
template <class Change>
Status change_task(const DownloadState& state, const std::string& task_id,
                   const TransferControl* owner, Change&& change) {
  if (!state.tasks->update(task_id, owner, [&](TaskTable::Entry& entry) { change(entry.task); })) {
    if (owner != nullptr && owner->stop_requested()) return {};
    return fail("任务不存在");
  }
  emit_download_progress(state, task_id);
  return {};
}

// Streams one response into the target file; the handler side of one transfer.
class FileTransfer final : public http::ResponseHandler {
 public:
  FileTransfer(const DownloadState& state, const std::string& task_id, const TransferTicket& ticket)
      : state_(state), task_id_(task_id), ticket_(ticket), control_(*ticket.control) {}

  Status run() {
    // Replaced by a newer start while it waited for its predecessor: it never begins.
    if (control_.stop_requested()) return fail("transfer stopped");
    last_tick_ = Clock::now();
    // The bytes so far are in the staging file; without one, a file already at the target (a
    // completed task started again) is where the transfer continues from.
    staging_path_ = staging_path_of(ticket_.target_path);
    on_disk_path_ = staging_path_;
    if (!file_size(staging_path_) && is_regular_file(ticket_.target_path)) {
      on_disk_path_ = ticket_.target_path;
    }
    offset_ = file_size(on_disk_path_).value_or(0);
    downloaded_ = offset_;
    count_at_tick_ = offset_;

    http::Headers headers;
    if (offset_ > 0) {
      headers.emplace_back("Range", "bytes=" + std::to_string(offset_) + "-");
      // A file changed on the server since comes back whole instead of being spliced on.
      if (!ticket_.if_range.empty()) headers.emplace_back("If-Range", ticket_.if_range);
      console::out("🔄 断点续传: 从 " + std::to_string(offset_) + " 字节开始");
    }

    auto got = state_.client->get(ticket_.url, headers, *this);
    if (!got) {
      switch (got.error().where) {
        case http::FailedAt::Handler:
          if (complete_on_disk_) return finish();
          return fail(failure_.value_or("transfer stopped"));
        case http::FailedAt::Request:
          return fail("请求失败: " + got.error().text);
        case http::FailedAt::Body: {
          const std::string message = "下载数据失败: " + got.error().text;
          console::out("❌ " + message);
          if (auto set = set_status(DownloadStatus::error(message)); !set) return set;
          return fail(message);
        }
      }
    }
    return finish();
  }

 private:
  bool keep_going() override { return !control_.stop_requested(); }

  bool on_head(const http::ResponseHead& head) override {
    const long status = head.status();
    if (status == 416 && file_already_complete(head)) {
      // Nothing is left to fetch: the file on disk is the whole resource.
      complete_on_disk_ = true;
      total_ = offset_;
      console::out("📊 文件总大小: " + std::to_string(total_) + " 字节");
      const std::string validator = resume_validator(head);
      record_head(validator.empty() ? ticket_.if_range : validator);
      return false;
    }
    if (status < 200 || status > 299) {
      failure_ = "服务器返回错误状态: " + http::status_text(status);
      return false;
    }
    const auto content_range = head.header("Content-Range");
    if (content_range) {
      total_ = total_from_content_range(*content_range);
    } else if (auto length = head.header("Content-Length")) {
      total_ = parse_u64(*length).value_or(0);
    }
    // A range was asked and the whole file came (the server ignores ranges, or the file
    // changed): it replaces what is on disk.
    const bool restart = offset_ > 0 && status == 200 && !content_range;
    if (restart) {
      offset_ = 0;
      downloaded_ = 0;
      count_at_tick_ = 0;
    }
    console::out("📊 文件总大小: " + std::to_string(total_) + " 字节");
    record_head(resume_validator(head));

    if (has_nul(ticket_.target_path)) {
      failure_ = "打开文件失败: " + std::string(kNulInPath);
      return false;
    }
    // Bytes are about to be written: a file continued from the target moves to the staging
    // name first, so the target never holds a partial file.
    if (on_disk_path_ != staging_path_) {
      if (::rename(on_disk_path_.c_str(), staging_path_.c_str()) != 0) {
        failure_ = "打开文件失败: " + errno_text(errno);
        return false;
      }
      on_disk_path_ = staging_path_;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (restart ? O_TRUNC : O_APPEND);
    file_ = UniqueFd(::open(staging_path_.c_str(), flags, 0666));
    if (!file_) {
      failure_ = "打开文件失败: " + errno_text(errno);
      return false;
    }
    file_opened_ = Clock::now();
    return true;
  }

  // A 416 for a range that starts at the end of the file, whose complete length ("bytes */N")
  // is the size on disk, from the same version of the resource when a validator is known on
  // both sides. (A server that finds an If-Range validator changed answers 200 instead.)
  bool file_already_complete(const http::ResponseHead& head) const {
    const auto content_range = head.header("Content-Range");
    if (offset_ == 0 || !content_range || !content_range->starts_with("bytes */")) return false;
    if (total_from_content_range(*content_range) != offset_) return false;
    const std::string validator = resume_validator(head);
    return validator.empty() || ticket_.if_range.empty() || validator == ticket_.if_range;
  }

  // The record after the head: the size, the bytes already there, resume support.
  void record_head(const std::string& validator) {
    if (state_.tasks->update(task_id_, &control_, [&](TaskTable::Entry& entry) {
          entry.task.total_bytes = total_;
          entry.task.downloaded_bytes = offset_;
          entry.task.supports_resume = true;
          entry.task.progress = percent(offset_, total_);
          entry.if_range = validator;
        })) {
      emit_download_progress(state_, task_id_);
    }
  }

  bool on_body(std::string_view chunk) override {
    if (auto written = write_all(file_.get(), chunk); !written) {
      failure_ = "写入文件失败: " + written.error();
      return false;
    }
    downloaded_ += chunk.size();
    const auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::seconds>(now - last_tick_).count() != 0) {
      tick(now);
    }
    return true;
  }

  void tick(Clock::time_point now) {
    speed_ = bytes_per_second(downloaded_ - count_at_tick_, now - last_tick_);
    count_at_tick_ = downloaded_;
    last_tick_ = now;
    const double progress = percent(downloaded_, total_);
    if (state_.tasks->update(task_id_, &control_, [&](TaskTable::Entry& entry) {
          entry.task.downloaded_bytes = downloaded_;
          entry.task.speed = speed_;
          entry.task.progress = progress;
        })) {
      emit_download_progress(state_, task_id_);
    }
    if (total_ > 0) {
      const std::uint64_t average = bytes_per_second(downloaded_ - offset_, now - file_opened_);
      std::array<char, 32> shown{};
      std::snprintf(shown.data(), shown.size(), "%.1f", progress);
      console::out("📥 进度: " + std::to_string(downloaded_) + "/" + std::to_string(total_) + " (" +
                   shown.data() + "%), 当前速度: " + format_size(speed_) +
                   "/s, 平均速度: " + format_size(average) + "/s");
    } else {
      console::out("📥 已下载: " + format_size(downloaded_) + ", 速度: " + format_size(speed_) +
                   "/s");
    }
  }

  Status finish() {
    // Writes go straight to the descriptor: nothing is buffered in this process, so flushing is
    // making the data durable. A file found complete was not opened.
    if (file_ && ::fsync(file_.get()) != 0) {
      return fail("同步文件失败: " + errno_text(errno));
    }
    file_.reset();

    auto size = file_size(on_disk_path_);
    if (!size) {
      const std::string message = "无法获取文件大小: " + size.error();
      if (auto set = set_status(DownloadStatus::error(message)); !set) return set;
      return fail(message);
    }
    console::out("✅ 下载完成: " + std::to_string(*size) + " 字节");
    if (total_ > 0 && *size != total_) {
      const std::string message = "文件大小不匹配: 期望 " + std::to_string(total_) +
                                  " 字节, 实际 " + std::to_string(*size) + " 字节";
      console::out("❌ " + message);
      if (auto set = set_status(DownloadStatus::error(message)); !set) return set;
      return fail(message);
    }
    if (on_disk_path_ != ticket_.target_path) {
      if (auto named = take_target_name(); !named) {
        const std::string message = "保存文件失败: " + named.error();
        if (auto set = set_status(DownloadStatus::error(message)); !set) return set;
        return fail(message);
      }
    }
    // The record ends with the verified size, also when no tick recorded the bytes.
    return change_task(state_, task_id_, &control_, [&](DownloadTask& task) {
      task.downloaded_bytes = *size;
      apply_status(task, {DownloadStatus::Kind::Completed, {}});
    });
  }

  Status set_status(DownloadStatus status) {
    return set_task_status(state_, task_id_, std::move(status), &control_);
  }

  // The whole, durable file takes the target's name; the rename is made durable with its
  // folder before the task says Completed.
  Status take_target_name() {
    // Where the file system keeps no attributes, a later task for this URL takes another name.
    (void)::setxattr(staging_path_.c_str(), kSourceUrlAttribute, ticket_.url.data(),
                     ticket_.url.size(), 0);
    if (::rename(staging_path_.c_str(), ticket_.target_path.c_str()) != 0) {
      return fail(errno_text(errno));
    }
    on_disk_path_ = ticket_.target_path;
    const std::string folder = std::filesystem::path(ticket_.target_path).parent_path().string();
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.get()) != 0) return fail(errno_text(errno));
    return {};
  }

  const DownloadState& state_;
  const std::string& task_id_;
  const TransferTicket& ticket_;
  const TransferControl& control_;

  std::string staging_path_;  // where the bytes are written until the file is whole
  std::string on_disk_path_;  // where the bytes so far are: the staging file, or the target
  std::optional<std::string> failure_;  // why a handler call ended the transfer
  bool complete_on_disk_ = false;       // the head said the file is already whole
  UniqueFd file_;
  std::uint64_t offset_ = 0;
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t count_at_tick_ = 0;
  std::uint64_t speed_ = 0;
  Clock::time_point last_tick_;
  Clock::time_point file_opened_;
};

// Each transfer runs on a thread of its own and allocates its buffers there, from that thread's
// heap arena; the small records written meanwhile land between them and keep the freed pages in
// the process. Once no transfer runs, the whole free pages of every arena go back to the system.
void release_transfer_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

Status download_task_file(const DownloadState& state, const std::string& task_id,
                          const TransferTicket& ticket) {
  FileTransfer transfer(state, task_id, ticket);
  return transfer.run();
}

Status set_task_status(const DownloadState& state, const std::string& task_id,
                       DownloadStatus status, const TransferControl* owner) {
  return change_task(state, task_id, owner,
                     [&](DownloadTask& task) { apply_status(task, std::move(status)); });
}

void emit_download_progress(const DownloadState& state, const std::string& task_id) {
  auto copy = state.tasks->find_copy(task_id);
  if (!copy) return;
  try {
    state.app_handle->emit_all("download-progress", Json(serialize_download_task(*copy)));
  } catch (const std::exception& error) {
    console::err(std::string("发送下载进度事件失败: ") + error.what());
  }
}

// Why each transfer runs whole on the blocking pool: curl_easy_perform blocks its thread until
// the body has ended, and the elastic pool adds a thread whenever all are busy, so any number of
// transfers run side by side, none waits for another, and the runtime's workers stay free for
// commands. The file is written from libcurl's callbacks on that same thread, one buffer (at most
// the client's buffer size) at a time, so memory does not grow with the file. A curl multi loop
// would need fewer threads but one slow disk write would then hold back every transfer.
Task<void> run_download_task(DownloadState state, std::string task_id, TransferTicket ticket) {
  struct EndOnExit {
    std::shared_ptr<TaskTable> tasks;
    std::shared_ptr<TransferControl> control;
    ~EndOnExit() {
      if (tasks->end_transfer(control)) release_transfer_memory();
    }
  } end_on_exit{state.tasks, ticket.control};

  Runtime& runtime = state.app_handle->runtime();
  if (ticket.previous) {
    // The earlier transfer of this task stops at its next chunk or within about a second.
    auto wait_for_previous = [previous = ticket.previous] { previous->wait_finished(); };
    co_await runtime.blocking(std::move(wait_for_previous));
  }
  // Named callables: GCC 12 destroys a temporary argument of a coroutine call inside co_await
  // twice.
  auto transfer = [state, task_id, ticket] { return download_task_file(state, task_id, ticket); };
  auto result = co_await runtime.blocking(std::move(transfer));
  if (!result && !ticket.control->stop_requested()) {
    console::out("下载失败: " + result.error());
    (void)set_task_status(state, task_id, DownloadStatus::error(result.error()),
                          ticket.control.get());
  }
}

}  // namespace kvt
