#include "downloads/task_table.hpp"

namespace kvt {

void TransferControl::mark_finished() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  finished_changed_.notify_all();
}

void TransferControl::wait_finished() {
  std::unique_lock lock(mutex_);
  finished_changed_.wait(lock, [this] { return finished_; });
}

bool TaskTable::path_taken_locked(const std::string& path) const {
  for (const auto& [id, entry] : entries_) {
    if (entry.task.file_path == path) return true;
  }
  for (const auto& control : running_) {
    if (control->target_path() == path) return true;
  }
  return false;
}

bool TaskTable::insert_if_path_free(DownloadTask task) {
  std::lock_guard lock(mutex_);
  if (path_taken_locked(task.file_path)) return false;
  std::string id = task.id;
  entries_.insert_or_assign(std::move(id), Entry{std::move(task), {}, nullptr});
  return true;
}

void TaskTable::insert(DownloadTask task) {
  std::lock_guard lock(mutex_);
  std::string id = task.id;
  entries_.insert_or_assign(std::move(id), Entry{std::move(task), {}, nullptr});
}

std::optional<DownloadTask> TaskTable::find_copy(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.task;
}

std::vector<DownloadTask> TaskTable::list() const {
  std::lock_guard lock(mutex_);
  std::vector<DownloadTask> copies;
  copies.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) copies.push_back(entry.task);
  return copies;
}

Status TaskTable::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (entries_.erase(id) == 0) return fail("任务不存在");
  return {};
}

Result<TransferTicket> TaskTable::begin_transfer(const std::string& id,
                                                 const std::string& start_time) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return fail("任务不存在");
  Entry& entry = it->second;
  if (entry.task.status.kind == DownloadStatus::Kind::Downloading) return fail("任务已在下载中");
  entry.task.status = {DownloadStatus::Kind::Downloading, {}};
  entry.task.start_time = start_time;

  TransferTicket ticket{entry.task.url, entry.task.file_path, entry.if_range,
                        std::make_shared<TransferControl>(entry.task.file_path), nullptr};
  if (entry.transfer && running_.contains(entry.transfer)) {
    entry.transfer->request_stop();
    ticket.previous = entry.transfer;
  }
  entry.transfer = ticket.control;
  running_.insert(ticket.control);
  return ticket;
}

void TaskTable::end_transfer(const std::shared_ptr<TransferControl>& control) {
  {
    std::lock_guard lock(mutex_);
    running_.erase(control);
  }
  control->mark_finished();
}

std::size_t TaskTable::running_transfers() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

}  // namespace kvt
