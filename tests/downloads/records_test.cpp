/*
 * Tests the download record helpers: JSON for a task and its status, RFC 3339 local-time text, and
 * the file-name helpers (names from URLs, stem and extension, staging paths, size text). Each test
 * feeds fixed inputs to one function and compares the exact output. Only the live clock and the
 * generated fallback names are checked by pattern instead.
 */
#include <gtest/gtest.h>

#include <regex>

#include "downloads/download_task.hpp"
#include "downloads/file_names.hpp"
#include "downloads/local_time.hpp"

namespace kvt {
namespace {

// A lower-case version-4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(DownloadTaskJson, SixteenMembersInOrder) {
  DownloadTask task;
  task.id = "1b4e28ba-2fa1-4d2e-883f-0016d3cca427";
  task.url = "http://h/a.zip";
  task.file_path = "/d/a.zip";
  task.file_name = "a.zip";
  // The largest 64-bit value must come out as the exact integer, not as a rounded double.
  task.total_bytes = 18446744073709551615ull;
  task.final_file_name_actual = "a.zip";
  task.downloaded_bytes = 7;
  task.speed = 3;
  task.progress = 12.5;
  task.status = DownloadStatus::error("下载数据失败: x");
  task.start_time = "2025-03-08T14:05:09.250+08:00";
  task.userinfo = {{"nick", "n"}};
  // Members must appear in this order, with unset optional members as null and supports_resume as
  // false.
  EXPECT_EQ(serialize_download_task(task).dump(),
            R"({"id":"1b4e28ba-2fa1-4d2e-883f-0016d3cca427","url":"http://h/a.zip",)"
            R"("file_path":"/d/a.zip","file_name":"a.zip","total_bytes":18446744073709551615,)"
            R"("final_file_name_actual":"a.zip","downloaded_bytes":7,"speed":3,"progress":12.5,)"
            R"("status":{"Error":"下载数据失败: x"},"start_time":"2025-03-08T14:05:09.250+08:00",)"
            R"("end_time":null,"error_message":null,"supports_resume":false,)"
            R"("content_type":null,"userinfo":{"nick":"n"}})");
}

TEST(DownloadTaskJson, StatusForms) {
  using Kind = DownloadStatus::Kind;
  // Each status except Error is a bare string, while Error becomes an object keyed "Error" that
  // holds its message.
  const std::vector<std::pair<DownloadStatus, std::string>> cases = {
      {{Kind::Pending, {}}, R"("Pending")"},
      {{Kind::Downloading, {}}, R"("Downloading")"},
      {{Kind::Paused, {}}, R"("Paused")"},
      {{Kind::Completed, {}}, R"("Completed")"},
      {{Kind::Cancelled, {}}, R"("Cancelled")"},
      {DownloadStatus::error("任务不存在"), R"({"Error":"任务不存在"})"},
  };
  for (const auto& [status, json] : cases)
    EXPECT_EQ(serialize_download_status(status).dump(), json);
}

TEST(DownloadTaskJson, NullUserinfoAndWholeProgress) {
  DownloadTask task;
  task.progress = 100.0;
  const auto json = serialize_download_task(task);
  EXPECT_TRUE(json.at("userinfo").is_null());
  // Progress stays a float: 100.0 is written as "100.0", not "100".
  EXPECT_EQ(json.at("progress").dump(), "100.0");
}

TEST(LocalTime, FractionDigitsAndOffset) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 8;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  struct Case {
    long nanos;
    long offset;
    std::string text;
  };
  // Fraction digits follow the nanoseconds: 250'000'000 gives .250, 0 gives none, 250'500'000
  // gives .250500 and 1 gives nine digits. An offset of -12600 s gives -03:30.
  const std::vector<Case> cases = {
      {250'000'000, 8 * 3600, "2025-03-08T14:05:09.250+08:00"},
      {0, 8 * 3600, "2025-03-08T14:05:09+08:00"},
      {250'500'000, 0, "2025-03-08T14:05:09.250500+00:00"},
      {1, -(3 * 3600 + 30 * 60), "2025-03-08T14:05:09.000000001-03:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_rfc3339(t, c.nanos, c.offset), c.text);
  // The live clock can only be checked by its shape.
  EXPECT_TRUE(std::regex_match(
      local_time_rfc3339(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")));
}

TEST(FileNames, FromUrl) {
  // The query is cut off before the last path segment is taken, so its slash does not count.
  // Percent escapes are kept, a backslash also separates segments, and a bare host:port yields the
  // port.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h/dl/file.zip?next=/a/b.txt", "file.zip"},
      {"http://h/dl/%E5%9B%BE.zip", "%E5%9B%BE.zip"},
      {"plainname?x=1", "plainname"},
      {"http://h/a\\b.zip", "b.zip"},
      {"http://h:8080", "8080"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(file_name_from_url(url), name) << url;
  // Without a usable last segment (empty, a directory, "." or "..") the name is "download_" plus a
  // UUID. substr(9) skips that prefix.
  for (const std::string url : {"http://h/dir/", "", "http://h/a/..", "http://h/."}) {
    const std::string name = file_name_from_url(url);
    ASSERT_TRUE(name.starts_with("download_")) << url;
    EXPECT_TRUE(std::regex_match(name.substr(9), kUuid)) << name;
  }
}

TEST(FileNames, SplitStemAndExtension) {
  // The split is at the last dot, and a leading dot with no other dot keeps the whole name as the
  // stem.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"photo.zip", "photo", ".zip"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {"report", "report", ""},
      {".profile", ".profile", ""},
      {"name.", "name", "."},
      {"", "", ""},
      {"..", "", ""},
      {".hidden.txt", ".hidden", ".txt"},
  };
  for (const auto& [name, stem, extension] : cases) {
    const auto split = split_file_name(name);
    EXPECT_EQ(split.first, stem) << name;
    EXPECT_EQ(split.second, extension) << name;
  }
}

TEST(FileNames, StagingNamesFitTheFileSystem) {
  EXPECT_EQ(staging_path_of("/d/a.zip"), "/d/a.zip.kvt-part");
  // A name of 255 bytes (a long buyer name cut to the limit), and another sharing its start.
  std::string stem;
  while (stem.size() + 3 <= 251) stem += "长";
  const std::string one = stem + "a.zip";
  const std::string other = stem + "b.zip";
  for (const auto& name : {one, other}) {
    const std::string staging = staging_path_of("/d/" + name);
    // Drops "/d/".
    const std::string piece = staging.substr(3);
    EXPECT_LE(piece.size(), 255u) << piece;
    EXPECT_TRUE(piece.ends_with(".kvt-part")) << piece;
    // Cut between characters: what stands before the tag is whole characters of the name.
    const std::string kept =
        piece.substr(0, piece.size() - std::string("-01234567.kvt-part").size());
    EXPECT_EQ(kept.size() % 3, 0u) << piece;
    EXPECT_TRUE(name.starts_with(kept));
  }
  // Names that differ only past the cut still get distinct staging paths, and the same name always
  // maps to the same path.
  EXPECT_NE(staging_path_of("/d/" + one), staging_path_of("/d/" + other));
  EXPECT_EQ(staging_path_of("/d/" + one), staging_path_of("/d/" + one));
}

TEST(FileNames, SizeTexts) {
  const std::uint64_t kPb = 1ull << 50;
  // The value is divided by 1024 while it is at least 1024, up to PB, with one decimal. For
  // example, 1572864 is 1.5 × 1024², giving 1.5 MB, and 2^61 stays in PB as 2048.0 PB.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0.0 B"},     {512, "512.0 B"},    {1023, "1023.0 B"}, {1024, "1.0 KB"},
      {1536, "1.5 KB"}, {1572864, "1.5 MB"}, {kPb, "1.0 PB"},    {kPb * 2048, "2048.0 PB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

}  // namespace
}  // namespace kvt
