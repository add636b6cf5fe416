#pragma once
// The record of one download and its state, with the JSON forms the page receives.

#include <cstdint>
#include "runtime/json.hpp"
#include <optional>
#include <string>

namespace kvt {

struct DownloadStatus {
  enum class Kind { Pending, Downloading, Paused, Completed, Error, Cancelled };

  Kind kind = Kind::Pending;
  std::string message;  // the failure's text, for Error only

  static DownloadStatus error(std::string text) { return {Kind::Error, std::move(text)}; }
  bool operator==(const DownloadStatus&) const = default;
};

struct DownloadTask {
  std::string id;
  std::string url;
  std::string file_path;
  std::string file_name;
  std::uint64_t total_bytes = 0;
  std::string final_file_name_actual;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t speed = 0;
  double progress = 0.0;
  DownloadStatus status;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  std::optional<std::string> error_message;
  bool supports_resume = false;
  std::optional<std::string> content_type;
  Json userinfo;
};

// Member order matters to the page's view of the record, hence the ordered JSON type.
Json serialize_download_status(const DownloadStatus& status);
Json serialize_download_task(const DownloadTask& task);

}  // namespace kvt
