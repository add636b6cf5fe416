/*
 * Turns a task and its status into the JSON that pages receive: every status except Error is a
 * bare string, Error is an object holding its message, and unset optional texts become null.
 */
#include "downloads/download_task.hpp"

namespace kvt {
namespace {

// An absent text becomes JSON null, not an empty string, keeping unset apart from empty.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json serialize_download_status(const DownloadStatus& status) {
  using Kind = DownloadStatus::Kind;
  switch (status.kind) {
    case Kind::Pending:
      return "Pending";
    case Kind::Downloading:
      return "Downloading";
    case Kind::Paused:
      return "Paused";
    case Kind::Completed:
      return "Completed";
    case Kind::Cancelled:
      return "Cancelled";
    case Kind::Error:
      // Error leaves the switch so its message can be wrapped as {"Error": message}.
      break;
  }
  Json error = Json::object();
  error["Error"] = status.message;
  return error;
}

Json serialize_download_task(const DownloadTask& task) {
  Json out = Json::object();
  out["id"] = task.id;
  out["url"] = task.url;
  out["file_path"] = task.file_path;
  out["file_name"] = task.file_name;
  out["total_bytes"] = task.total_bytes;
  out["final_file_name_actual"] = task.final_file_name_actual;
  out["downloaded_bytes"] = task.downloaded_bytes;
  out["speed"] = task.speed;
  out["progress"] = task.progress;
  out["status"] = serialize_download_status(task.status);
  out["start_time"] = optional_text(task.start_time);
  out["end_time"] = optional_text(task.end_time);
  out["error_message"] = optional_text(task.error_message);
  out["supports_resume"] = task.supports_resume;
  out["content_type"] = optional_text(task.content_type);
  // userinfo goes back out as the JSON value stored when the task was added.
  out["userinfo"] = Json(task.userinfo);
  return out;
}

}  // namespace kvt
