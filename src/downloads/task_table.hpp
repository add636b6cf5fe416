#pragma once
// The table of download tasks behind its one ordinary mutex. Every operation is one short step
// under that lock; none waits for I/O or sends an event while holding it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "downloads/download_task.hpp"
#include "runtime/result.hpp"

namespace kvt {

// One transfer of a task's file: it can be told to stop and be waited for. The stop request is
// made under the table lock, so a transfer that checks it under the lock never records anything
// after a newer transfer of its task was accepted.
class TransferControl {
 public:
  TransferControl(std::string task_id, std::string target_path)
      : task_id_(std::move(task_id)), target_path_(std::move(target_path)) {}

  const std::string& task_id() const { return task_id_; }
  const std::string& target_path() const { return target_path_; }
  void request_stop() { stop_.store(true); }
  bool stop_requested() const { return stop_.load(); }
  void mark_finished();
  void wait_finished();

 private:
  const std::string task_id_;
  const std::string target_path_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
};

// What an accepted start hands to the transfer it begins.
struct TransferTicket {
  std::string url;
  std::string target_path;
  std::string if_range;  // the validator of the file on disk; empty when none is known
  std::shared_ptr<TransferControl> control;
  std::shared_ptr<TransferControl> previous;  // the task's earlier transfer, told to stop
};

// A finished task stays in the table for the rest of the session, so an entry keeps only what
// its record needs: the account object, the same for every task a pass queues, is held once for
// all the tasks that carry an equal one, and an ended transfer's control is let go.
class TaskTable {
 public:
  struct Entry {
    DownloadTask task;  // its `userinfo` is held in `userinfo` below, not here
    std::shared_ptr<const Json> userinfo;
    // ETag (else Last-Modified) of the response the file's bytes came from.
    std::string if_range;
    std::shared_ptr<TransferControl> transfer;  // the running transfer, if any
    std::uint64_t added = 0;                    // order of insertion: later tasks count higher
  };

  // Inserts the task unless its `file_path` is held: by a task that may still write it (one
  // not started yet, Pending or Paused) or by a transfer still running, also one of a deleted
  // task. Ended tasks (Completed, Error, Cancelled) hold nothing: their file, when it is still
  // there, keeps the name through the check on disk. True when inserted.
  bool insert_if_path_free(DownloadTask task);
  // Inserts or replaces the task under its id.
  void insert(DownloadTask task);
  std::optional<DownloadTask> find_copy(const std::string& id) const;
  std::vector<DownloadTask> list() const;
  Status remove(const std::string& id);

  // Applies `change` to the entry under the lock; false when there is no such task, or when
  // `owner` is given and has been told to stop (nothing is changed then).
  template <class Change>
  bool update(const std::string& id, const TransferControl* owner, Change&& change) {
    std::lock_guard lock(mutex_);
    if (owner != nullptr && owner->stop_requested()) return false;
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    change(it->second);
    return true;
  }

  // The locked step of a start: refuses a missing task ("任务不存在"), one that is
  // Downloading ("任务已在下载中") and one whose file now belongs to another task (one that
  // holds it, or a later task that was given the name after this one ended); otherwise marks
  // it Downloading since `start_time`, tells its earlier transfer to stop and registers a new
  // one. Two transfers of different tasks therefore never write one file, and an old task never
  // resumes onto a newer task's file.
  Result<TransferTicket> begin_transfer(const std::string& id, const std::string& start_time);
  // Called by a transfer when it has ended and closed its file. True when no transfer runs now.
  bool end_transfer(const std::shared_ptr<TransferControl>& control);
  std::size_t running_transfers() const;

 private:
  // Held by a task other than `except_task` (every task when empty).
  bool path_held_locked(const std::string& path, const std::string& except_task) const;

  bool later_task_has_path_locked(const Entry& entry) const;
  void insert_locked(DownloadTask task);
  // The shared account object equal to `userinfo`: the last one inserted when it is equal.
  std::shared_ptr<const Json> shared_userinfo_locked(Json userinfo);
  static DownloadTask copy_of(const Entry& entry);

  mutable std::mutex mutex_;
  std::uint64_t insertions_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_set<std::shared_ptr<TransferControl>> running_;
  std::shared_ptr<const Json> last_userinfo_;
};

}  // namespace kvt
