/*
 * Tests the download_and_extract command end to end against a loopback HTTP server. The server
 * serves a two-entry stored archive under several URLs, a redirect to it, a non-archive page, a
 * broken archive, a truncated body and an unusual status. fetch builds the arguments under a
 * scratch folder's "dl" and "out", captures stdout into printed_ and unwraps the command's answer.
 * Each test checks the reply text, what is left on disk and what was printed, and so shows at
 * which stage a failure stops the work.
 */
#include <gtest/gtest.h>

#include <regex>

#include "downloads/zip/extraction_commands.hpp"
#include "fake_app.hpp"
#include "support/loopback_http_server.hpp"
#include "support/zip_fixtures.hpp"

namespace kvt {
namespace {

using namespace kvt::zip_testing;
using kvt::testing::call_command;
using kvt::testing::FakeApp;

std::string as_text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class DownloadAndExtract : public ::testing::Test {
 protected:
  // zip_ is declared before server_, so it is initialised first and the routes can embed it.
  DownloadAndExtract()
      : zip_(as_text(build_archive({stored_entry("x.txt", to_bytes("from the server")),
                                    stored_entry("d/y.txt", to_bytes("y"))}))),
        server_({
            {"/files/a.zip?x=1", {200, "OK", zip_}},
            {"/files/", {200, "OK", zip_}},
            {"/files/?q=1", {200, "OK", zip_}},
            {"/old.zip", {302, "Found", "", {"Location: /files/a.zip?x=1"}}},
            {"/page.html", {200, "OK", "<html>not an archive</html>"}},
            {"/broken.zip", {200, "OK", "PK\x03\x04 but nothing else"}},
            {"/cut.zip", {200, "OK", zip_.substr(0, 10), {}, true}},
            {"/odd.zip", {599, "Whatever", "odd"}},
        }) {
    register_extraction_commands(table_);
    ::setenv("no_proxy", "127.0.0.1", 1);  // the loopback server is reached directly
  }

  // A null deleteZip or overwrite leaves that key out, so the command's default applies; the first
  // test shows that the default deletes the archive.
  CommandValue fetch(const std::string& url, Json delete_zip = nullptr, Json overwrite = nullptr) {
    Json args = {{"url", url},
                 {"downloadDir", (scratch_ / "dl").string()},
                 {"extractTo", (scratch_ / "out").string()}};
    if (!delete_zip.is_null()) args["deleteZipAfterExtract"] = delete_zip;
    if (!overwrite.is_null()) args["overwriteFiles"] = overwrite;
    ::testing::internal::CaptureStdout();
    auto answer = call_command(table_, app_, "download_and_extract", args);
    printed_ = ::testing::internal::GetCapturedStdout();
    // A missing command becomes an ordinary failure, which keeps the tests' answer checks uniform.
    if (!answer) return fail("no such command");
    return *answer;
  }

  // The count of 2 matches the two entries in zip_.
  const std::string done_reply = "下载并解压完成！\n✅ 解压完成！解压 2 个文件，跳过 0 个文件";
  std::string zip_;
  LoopbackHttpServer server_;
  ScratchFolder scratch_{"download"};
  FakeApp app_;
  CommandTable table_;
  std::string printed_;
};

TEST_F(DownloadAndExtract, SavesExtractsAndDeletesTheArchive) {
  const std::string url = server_.url("/files/a.zip?x=1");
  auto answer = fetch(url);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(done_reply));
  // The saved file takes its name from the URL path without the query, "a.zip", and extraction
  // goes into a subfolder named after its stem, "a".
  EXPECT_EQ(read_text(scratch_ / "out/a/x.txt"), "from the server");
  EXPECT_EQ(read_text(scratch_ / "out/a/d/y.txt"), "y");
  EXPECT_TRUE(fs::is_directory(scratch_ / "dl"));
  EXPECT_FALSE(fs::exists(scratch_ / "dl/a.zip"));
  const std::string saved = (scratch_ / "dl/a.zip").string();
  // rfind with position 0 checks that printed starts with this exact sequence of messages.
  EXPECT_EQ(printed_.rfind("🔄 开始下载并自动解压: " + url + "\n✅ 文件下载完成: " + saved +
                               "\n📦 开始解压ZIP文件...\n开始解压ZIP文件: " + saved + "\n",
                           0),
            0u)
      << printed_;
  EXPECT_NE(printed_.find("🗑️ 已删除原始ZIP文件\n"), std::string::npos);
}

TEST_F(DownloadAndExtract, KeepsTheArchiveAndSkipsExistingFilesWhenAsked) {
  write_bytes(scratch_ / "out/a/x.txt", to_bytes("mine"));
  auto answer = fetch(server_.url("/files/a.zip?x=1"), false);
  ASSERT_TRUE(answer) << answer.error();
  // x.txt already existed, so one file is extracted and one skipped, and with deletion off the
  // saved archive stays byte for byte.
  EXPECT_EQ(*answer, Json("下载并解压完成！\n✅ 解压完成！解压 1 个文件，跳过 1 个文件"));
  EXPECT_EQ(read_text(scratch_ / "out/a/x.txt"), "mine");
  EXPECT_EQ(read_bytes(scratch_ / "dl/a.zip"), to_bytes(zip_));

  // With overwrite on, the same request now rewrites x.txt.
  auto again = fetch(server_.url("/files/a.zip?x=1"), false, true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, Json(done_reply));
  EXPECT_EQ(read_text(scratch_ / "out/a/x.txt"), "from the server");
}

TEST_F(DownloadAndExtract, NamesTheFileFromTheRequestedUrl) {
  // When the URL path names no file, the download is named "download_" followed by a version-4
  // UUID.
  const std::regex generated(
      "download_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const char* target : {"/files/", "/files/?q=1"}) {
    // Clearing the folder each time leaves exactly one file to find.
    fs::remove_all(scratch_ / "dl");
    auto answer = fetch(server_.url(target), false);
    ASSERT_TRUE(answer) << answer.error();
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(scratch_ / "dl")) {
      names.push_back(item.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], generated)) << names[0];
    // The generated name has no extension, so the subfolder takes the whole name.
    EXPECT_TRUE(fs::exists(scratch_ / "out" / names[0] / "x.txt"));
  }
  // After a redirect the name still comes from the URL asked for.
  auto redirected = fetch(server_.url("/old.zip"), false);
  ASSERT_TRUE(redirected) << redirected.error();
  // The file is saved as old.zip, not as the a.zip the redirect pointed to.
  EXPECT_TRUE(fs::exists(scratch_ / "dl/old.zip"));
  EXPECT_TRUE(fs::exists(scratch_ / "out/old/x.txt"));
}

TEST_F(DownloadAndExtract, RefusesErrorStatusesBeforeCreatingAnything) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/missing.zip", "HTTP错误: 404 Not Found"},
      {"/odd.zip", "HTTP错误: 599 <unknown status code>"},
  };
  for (const auto& [target, error] : cases) {
    auto answer = fetch(server_.url(target));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), error);
  }
  // The status is refused before any folder is created.
  EXPECT_FALSE(fs::exists(scratch_ / "dl"));
  EXPECT_FALSE(fs::exists(scratch_ / "out"));
}

TEST_F(DownloadAndExtract, RequestsThatGetNoResponse) {
  // Each of these fails without any HTTP response: a closed port, an unparseable URL and a
  // non-HTTP scheme.
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/a.zip",
      "not a url at all",
      "file:///etc/hostname",
  };
  for (const auto& url : urls) {
    auto answer = fetch(url);
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().rfind("下载失败: ", 0), 0u) << answer.error();
    // The prefix must be followed by some detail.
    EXPECT_GT(answer.error().size(), std::string("下载失败: ").size());
  }
  EXPECT_FALSE(fs::exists(scratch_ / "dl"));
}

TEST_F(DownloadAndExtract, FailuresAfterTheResponseLeaveWhatWasSaved) {
  auto cut = fetch(server_.url("/cut.zip"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().rfind("读取数据失败: ", 0), 0u) << cut.error();
  // A body that is cut short leaves no partial file behind.
  EXPECT_FALSE(fs::exists(scratch_ / "dl/cut.zip"));

  auto page = fetch(server_.url("/page.html"));
  ASSERT_FALSE(page);
  // The page is saved under its URL name and is rejected only by the signature check that follows.
  EXPECT_EQ(page.error(), "下载的文件不是ZIP格式: page.html");
  EXPECT_EQ(read_text(scratch_ / "dl/page.html"), "<html>not an archive</html>");

  auto broken = fetch(server_.url("/broken.zip"));
  ASSERT_FALSE(broken);
  // This file passes the four-byte signature check, but opening the archive fails, and the saved
  // file stays.
  EXPECT_EQ(broken.error().rfind("无效的ZIP文件格式: invalid Zip archive: ", 0), 0u)
      << broken.error();
  EXPECT_TRUE(fs::exists(scratch_ / "dl/broken.zip"));

  fs::create_directories(scratch_ / "dl/a.zip");  // a folder where the file must go
  auto blocked = fetch(server_.url("/files/a.zip?x=1"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("保存文件失败: ", 0), 0u) << blocked.error();
}

TEST_F(DownloadAndExtract, ANulInTheUrlOrFolderIsRefusedNotCutShort) {
  // Read up to the NUL, each would name something else: /files/a.zip?x=1, and scratch_/dl.
  auto cut_url = fetch(server_.url("/files/a.zip?x=1") + std::string("\0/../b.zip", 10));
  ASSERT_FALSE(cut_url);
  EXPECT_EQ(cut_url.error(), "下载失败: URL using bad/illegal format or missing URL");
  Json args = {{"url", server_.url("/files/a.zip?x=1")},
               {"downloadDir", (scratch_ / "dl").string() + std::string("\0/sub", 5)},
               {"extractTo", (scratch_ / "out").string()}};
  ::testing::internal::CaptureStdout();
  auto cut_folder = call_command(table_, app_, "download_and_extract", args);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(cut_folder.has_value());
  ASSERT_FALSE(*cut_folder);
  // The folder is checked before anything is downloaded, and the NUL is refused instead of
  // silently shortening the path.
  EXPECT_EQ(cut_folder->error(), "创建下载目录失败: file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists(scratch_ / "dl"));
  // The refused folder stops the call before any request, so at most the first case can have
  // reached the server.
  EXPECT_TRUE(server_.targets_seen().size() <= 1u);
}

TEST_F(DownloadAndExtract, ADownloadFolderThatCannotBeMade) {
  // A regular file at the download path blocks creation of the folder.
  write_bytes(scratch_ / "dl", to_bytes("a file in the way"));
  auto answer = fetch(server_.url("/files/a.zip?x=1"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("创建下载目录失败: ", 0), 0u) << answer.error();
}

}  // namespace
}  // namespace kvt
