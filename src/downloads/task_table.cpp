/*
 * Keeps tasks by id, each with an insertion number and a shared account object, beside a set of
 * running transfer controls that outlives removed entries. A start goes through begin_transfer,
 * which hands back a ticket with a new control and the earlier one it told to stop; the transfer
 * later calls end_transfer, which unregisters it and then wakes anyone in wait_finished.
 */
#include "downloads/task_table.hpp"

#include <utility>

namespace kvt {

void TransferControl::mark_finished() {
  std::lock_guard lock(mutex_);
  // Set under the control's own mutex so a waiter testing the flag cannot miss the notification.
  finished_ = true;
  finished_changed_.notify_all();
}

void TransferControl::wait_finished() {
  std::unique_lock lock(mutex_);
  finished_changed_.wait(lock, [this] { return finished_; });
}

namespace {

// A task that has not started yet, or was paused, is still going to write its file when it is
// (re)started; one that ended leaves its name to whoever finds it free on disk.
bool may_still_write(const DownloadTask& task) {
  return task.status.kind == DownloadStatus::Kind::Pending ||
         task.status.kind == DownloadStatus::Kind::Paused;
}

}  // namespace

bool TaskTable::path_held_locked(const std::string& path, const std::string& except_task) const {
  for (const auto& [id, entry] : entries_) {
    if (id != except_task && entry.task.file_path == path && may_still_write(entry.task)) {
      return true;
    }
  }
  // Running controls are checked apart from entries: remove erases only the entry, so a deleted
  // task's transfer keeps its path until end_transfer.
  for (const auto& control : running_) {
    if (control->task_id() != except_task && control->target_path() == path) return true;
  }
  return false;
}

bool TaskTable::later_task_has_path_locked(const Entry& entry) const {
  for (const auto& [id, other] : entries_) {
    // Example: task A (added 3) ended with Error, then B (added 7) was inserted with the same
    // path; restarting A is refused here because 7 > 3.
    if (other.added > entry.added && other.task.file_path == entry.task.file_path) return true;
  }
  return false;
}

std::shared_ptr<const Json> TaskTable::shared_userinfo_locked(Json userinfo) {
  // Only the last object is compared, so equal objects arriving as A, B, A still get three
  // allocations.
  if (!last_userinfo_ || *last_userinfo_ != userinfo) {
    last_userinfo_ = std::make_shared<const Json>(std::move(userinfo));
  }
  return last_userinfo_;
}

void TaskTable::insert_locked(DownloadTask task) {
  std::string id = task.id;
  // The task's own copy is emptied so the object is held once; copy_of puts it back.
  auto userinfo = shared_userinfo_locked(std::exchange(task.userinfo, Json()));
  // Replacing an existing id drops its transfer pointer and gives it a fresh, higher insertion
  // number.
  entries_.insert_or_assign(
      std::move(id), Entry{std::move(task), std::move(userinfo), {}, nullptr, ++insertions_});
}

DownloadTask TaskTable::copy_of(const Entry& entry) {
  DownloadTask copy = entry.task;
  copy.userinfo = *entry.userinfo;
  return copy;
}

bool TaskTable::insert_if_path_free(DownloadTask task) {
  std::lock_guard lock(mutex_);
  if (path_held_locked(task.file_path, {})) return false;
  insert_locked(std::move(task));
  return true;
}

void TaskTable::insert(DownloadTask task) {
  std::lock_guard lock(mutex_);
  insert_locked(std::move(task));
}

std::optional<DownloadTask> TaskTable::find_copy(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return copy_of(it->second);
}

std::vector<DownloadTask> TaskTable::list() const {
  std::lock_guard lock(mutex_);
  std::vector<DownloadTask> copies;
  copies.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) copies.push_back(copy_of(entry));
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
  if (path_held_locked(entry.task.file_path, id) || later_task_has_path_locked(entry)) {
    return fail("文件已被其他下载任务占用: " + entry.task.file_path);
  }
  entry.task.status = {DownloadStatus::Kind::Downloading, {}};
  entry.task.start_time = start_time;

  TransferTicket ticket{entry.task.url, entry.task.file_path, entry.if_range,
                        std::make_shared<TransferControl>(id, entry.task.file_path), nullptr};
  // The stop is requested under the table lock, so from here the earlier transfer's update calls
  // with it as owner change nothing.
  if (entry.transfer) {
    entry.transfer->request_stop();
    ticket.previous = entry.transfer;
  }
  entry.transfer = ticket.control;
  running_.insert(ticket.control);
  return ticket;
}

bool TaskTable::end_transfer(const std::shared_ptr<TransferControl>& control) {
  bool none_running = false;
  {
    std::lock_guard lock(mutex_);
    running_.erase(control);
    none_running = running_.empty();
    // Cleared only while it is still this task's current transfer, so an older transfer ending
    // late does not drop a newer one's control.
    if (auto it = entries_.find(control->task_id());
        it != entries_.end() && it->second.transfer == control) {
      it->second.transfer.reset();
    }
  }
  // Signalled outside the table lock, after the control has left running_.
  control->mark_finished();
  return none_running;
}

std::size_t TaskTable::running_transfers() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

}  // namespace kvt
