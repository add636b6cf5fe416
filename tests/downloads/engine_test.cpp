/*
 * Runs the download engine against a local HTTP test server. Covers fresh transfers, resumes
 * through Range and If-Range, 416 answers, size checks, stalls, redirects, failures before the
 * body, and how names and transfers pass between tasks. Bytes go to a staging path beside the
 * target, and the target's name holds a file only once it is whole. The fixture stops the server
 * before the harness ends transfers, so bodies still waiting for bytes end too; each test reads
 * its results from the task events collected per id and from the server's recorded requests.
 */
#include <gtest/gtest.h>

#include <regex>

#include "download_harness.hpp"
#include "downloads/download_engine.hpp"
#include "downloads/file_names.hpp"
#include "http_test_server.hpp"

namespace kvt::testing {
namespace {

using namespace std::chrono_literals;

// Only the connect and stall limits are set; the stall limit is how long a body may go without any
// bytes before the transfer fails.
http::ClientOptions limits(std::chrono::seconds stall) {
  http::ClientOptions options;
  options.connect_timeout = 5s;
  options.stall_timeout = stall;
  return options;
}

class Engine : public DownloadHarness {
 protected:
  // A 2-second stall limit keeps the stall tests short; EngineWithStalls raises it to 20 seconds.
  explicit Engine(std::chrono::seconds stall = 2s) : DownloadHarness(limits(stall)) {}

  void end_transfers() override {
    server_.stop();
    DownloadHarness::end_transfers();
  }

  // Adds and starts a download of `path` on the test server; the task id.
  std::string start(const std::string& path, const std::string& name = "") {
    // A refused start is reported but the id is still returned, so the test goes on to its own
    // checks.
    const std::string id = add(server_.url(path), name);
    auto started = call("start_download", {{"taskId", id}});
    EXPECT_TRUE(started) << started.error();
    return id;
  }

  // Uses the engine's own naming of the staging file, so tests look at the very path the engine
  // writes.
  static std::string staging_path_of(const fs::path& target) {
    return kvt::staging_path_of(target.string());
  }

  // Restarts go through resume_download; the answer is returned so tests can check rejection texts
  // as well.
  CommandValue restart(const std::string& id) { return call("resume_download", {{"taskId", id}}); }

  static std::string error_of(const Json& task) {
    // An error status is an object {"Error": text}; any other status gives "", so comparing with
    // "" means the task holds no error.
    return task.at("status").is_object() ? task.at("status").at("Error").get<std::string>() : "";
  }

  fs::path target_of(const std::string& id) {
    // The target path is the one fixed by the first event, at add.
    return events_of(id).at(0).at("file_path").get<std::string>();
  }

  HttpTestServer server_;
};

// A 1000-byte body built by pattern_bytes, served by most routes.
const std::string kBody = pattern_bytes(0, 1000);

TEST_F(Engine, FreshDownloadWithinASecond) {
  server_.set_route("/a.zip", {.body = kBody, .etag = "\"v1\""});
  const std::string id = start("/a.zip");
  const Json last = finished(id);

  // The shared client configuration as the server sees it.
  const RecordedRequest request = server_.requests_for("/a.zip").at(0);
  // A fresh transfer sends no Range, asks for any type, and sends neither a User-Agent nor an
  // Accept-Encoding.
  EXPECT_FALSE(request.header("range"));
  EXPECT_EQ(request.header("accept"), "*/*");
  EXPECT_FALSE(request.header("user-agent"));
  EXPECT_FALSE(request.header("accept-encoding"));
  EXPECT_EQ(read_whole(target_of(id)), kBody);

  // Pending, Downloading, after the headers, Completed; no tick for a body this quick.
  const auto events = events_of(id);
  // The task event at add, the start, the one after the headers, and Completed.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].at("status"), "Downloading");
  EXPECT_TRUE(events[1].at("start_time").is_string());
  EXPECT_EQ(events[2].at("status"), "Downloading");
  EXPECT_EQ(events[2].at("total_bytes"), 1000);
  EXPECT_EQ(events[2].at("downloaded_bytes"), 0);
  EXPECT_EQ(events[2].at("supports_resume"), true);
  EXPECT_EQ(last.at("status"), "Completed");
  EXPECT_EQ(last.at("progress"), 100.0);
  EXPECT_EQ(last.at("downloaded_bytes"), 1000);  // the verified size, though no tick recorded it
  EXPECT_EQ(last.at("speed"), 0);
  EXPECT_TRUE(last.at("end_time").is_string());
  EXPECT_TRUE(last.at("error_message").is_null());
}

TEST_F(Engine, DroppedTransferResumesAndAppendsExactly) {
  server_.set_route("/r.zip", {.body = kBody, .etag = "\"v1\"", .drop_after = 400});
  const std::string id = start("/r.zip");
  const Json failed = finished(id);
  EXPECT_TRUE(error_of(failed).starts_with("下载数据失败: ")) << failed.dump();
  // After the drop at 400 bytes the target is still absent and the staging file holds exactly
  // those 400 bytes.
  EXPECT_FALSE(fs::exists(target_of(id)));
  EXPECT_EQ(read_whole(staging_path_of(target_of(id))), kBody.substr(0, 400));

  server_.set_route("/r.zip", {.body = kBody, .etag = "\"v1\""});
  ASSERT_TRUE(restart(id));
  const Json last = finished(id);
  EXPECT_EQ(last.at("status"), "Completed");
  EXPECT_EQ(read_whole(target_of(id)), kBody);

  const auto second = server_.requests_for("/r.zip").at(1);
  // The resume asks from byte 400, guarded by If-Range with the ETag of the first answer; after
  // the headers progress is 400 of 1000, i.e. 40.0.
  EXPECT_EQ(second.header("range"), "bytes=400-");
  EXPECT_EQ(second.header("if-range"), "\"v1\"");
  const auto events = events_of(id);
  const Json& after_headers = events[events.size() - 2];
  EXPECT_EQ(after_headers.at("downloaded_bytes"), 400);
  EXPECT_EQ(after_headers.at("total_bytes"), 1000);
  EXPECT_DOUBLE_EQ(after_headers.at("progress").get<double>(), 40.0);
}

TEST_F(Engine, OnlyAWholeFileHasTheTargetsName) {
  server_.set_route("/slow.zip", {.body = kBody, .piece_size = 50, .piece_delay = 100ms});
  const std::string id = start("/slow.zip");
  // Waits for a tick with a non-zero speed, so the checks that follow run mid-transfer.
  ASSERT_TRUE(wait_for_task_event(id, [](const Json& t) { return t.at("speed") != 0; }));
  const fs::path target = target_of(id);
  EXPECT_EQ(target, dir_ / "slow.zip");  // the task and its events name the target
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::exists(staging_path_of(target)));
  const Json last = finished(id);
  ASSERT_EQ(last.at("status"), "Completed") << last.dump();
  EXPECT_EQ(last.at("file_path"), target.string());
  EXPECT_EQ(read_whole(target), kBody);
  EXPECT_FALSE(fs::exists(staging_path_of(target)));
}

TEST_F(Engine, ALeftoverStagingFileIsStartedAfreshByTheNextTaskForItsName) {
  // What a run of the program that was killed mid-transfer left: no file under the name.
  server_.set_route("/7001.zip", {.body = kBody, .etag = "\"v1\""});
  // A staging file with no target is not resumed: the add removes it, and the first request
  // carries no Range.
  write_whole(staging_path_of(dir_ / "7001.zip"), "bytes of an earlier run");
  const std::string id = add(server_.url("/7001.zip"));
  EXPECT_EQ(events_of(id).at(0).at("final_file_name_actual"), "7001.zip");
  EXPECT_FALSE(fs::exists(staging_path_of(dir_ / "7001.zip")));
  ASSERT_TRUE(call("start_download", {{"taskId", id}}));
  EXPECT_EQ(finished(id).at("status"), "Completed");
  EXPECT_FALSE(server_.requests_for("/7001.zip").at(0).header("range"));
  EXPECT_EQ(read_whole(dir_ / "7001.zip"), kBody);
}

TEST_F(Engine, ANewTaskForAWholeFileOfItsUrlFindsItCompleteInsteadOfACopyBeside) {
  // What a run of the program that was killed after the download but before its mark left.
  server_.set_route("/7002.zip", {.body = kBody, .etag = "\"v1\""});
  const std::string first = start("/7002.zip");
  ASSERT_EQ(finished(first).at("status"), "Completed");
  const std::string again = add(server_.url("/7002.zip"));
  EXPECT_EQ(events_of(again).at(0).at("final_file_name_actual"), "7002.zip");
  ASSERT_TRUE(call("start_download", {{"taskId", again}}));
  const Json last = finished(again);
  EXPECT_EQ(last.at("status"), "Completed") << last.dump();
  // The second task resumes at the file's whole size, bytes=1000-, and completes from what the
  // first left, with no copy written beside it.
  EXPECT_EQ(server_.requests_for("/7002.zip").at(1).header("range"), "bytes=1000-");
  EXPECT_EQ(read_whole(dir_ / "7002.zip"), kBody);
  // The same name from another URL, or a file the engine did not write, is another download.
  server_.set_route("/other/7002.zip", {.body = kBody});
  EXPECT_EQ(events_of(add(server_.url("/other/7002.zip"))).at(0).at("final_file_name_actual"),
            "7002(1).zip");
  write_whole(dir_ / "7003.zip", kBody);
  EXPECT_EQ(events_of(add(server_.url("/7003.zip"))).at(0).at("final_file_name_actual"),
            "7003(1).zip");
}

TEST_F(Engine, TotalFromContentRange) {
  struct Case {
    std::string content_range;
    std::uint64_t total;
  };
  // The total is read after the slash of Content-Range; "*" leaves it unknown, shown as 0.
  for (const Case& c : {Case{"bytes 100-999/1000", 1000}, Case{"bytes 100-999/*", 0}}) {
    fs::remove(dir_ / "cr.zip");  // each case from the start, not the last case's whole file
    server_.set_route("/cr.zip", {.body = kBody, .drop_after = 100});
    const std::string id = start("/cr.zip");
    ASSERT_NE(error_of(finished(id)), "");
    server_.set_route("/cr.zip", {.body = kBody.substr(100), .content_range = c.content_range});
    ASSERT_TRUE(restart(id));
    const Json last = finished(id);
    EXPECT_EQ(last.at("status"), "Completed") << last.dump();
    EXPECT_EQ(last.at("total_bytes"), c.total);
    EXPECT_EQ(read_whole(target_of(id)), kBody);
  }
}

TEST_F(Engine, ANulInThePathOrUrlNeverReachesAnotherFile) {
  server_.set_route("/a.zip", {.body = kBody});
  ::testing::internal::CaptureStdout();
  // Read up to the NUL, the path would be dir/a.zip, the URL that of /a.zip.
  const std::string named = add(server_.url("/a.zip"), std::string("a.zip\0.txt", 10));
  ASSERT_TRUE(call("start_download", {{"taskId", named}}));
  EXPECT_EQ(error_of(finished(named)), "打开文件失败: file name contained an unexpected NUL byte");
  const std::string cut_url = add(server_.url("/a.zip") + std::string("\0.txt", 5), "b.zip");
  ASSERT_TRUE(call("start_download", {{"taskId", cut_url}}));
  EXPECT_EQ(error_of(finished(cut_url)), "请求失败: URL using bad/illegal format or missing URL");
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(dir_ / "a.zip"));
  EXPECT_FALSE(fs::exists(dir_ / "b.zip"));
  // The console shows the names with their NUL escaped.
  EXPECT_EQ(console.find('\0'), std::string::npos);
  // The final path is printed with the NUL written as the two characters \0.
  EXPECT_NE(console.find("📁 最终保存路径: " + (dir_ / "a.zip\\0.txt").string() + "\n"),
            std::string::npos)
      << console;
}

TEST_F(Engine, SizeMismatchIsAnError) {
  server_.set_route("/m.zip", {.body = kBody.substr(100), .content_range = "bytes 100-999/1000"});
  const std::string id = start("/m.zip");
  // Content-Range promises 1000 bytes but the body brings 900 after no staged bytes, so the size
  // check fails with both numbers.
  EXPECT_EQ(error_of(finished(id)), "文件大小不匹配: 期望 1000 字节, 实际 900 字节");
}

TEST_F(Engine, A416ForTheWholeFileOnDiskIsACompletedTransfer) {
  server_.set_route("/c.zip", {.body = kBody, .etag = "\"v1\""});
  const std::string id = start("/c.zip");
  ASSERT_EQ(finished(id).at("status"), "Completed");
  const auto events_before = events_of(id).size();
  // The test server answers 416 with "Content-Range: bytes */1000".
  ASSERT_TRUE(restart(id));
  const Json last = finished(id);
  EXPECT_EQ(last.at("status"), "Completed") << last.dump();
  EXPECT_EQ(last.at("progress"), 100.0);
  EXPECT_EQ(last.at("downloaded_bytes"), 1000);
  EXPECT_EQ(last.at("total_bytes"), 1000);
  const auto events = events_of(id);
  for (std::size_t i = events_before; i < events.size(); ++i) {
    EXPECT_EQ(error_of(events[i]), "") << events[i].dump();
  }
  const RecordedRequest asked = server_.requests_for("/c.zip").at(1);
  EXPECT_EQ(asked.header("range"), "bytes=1000-");
  EXPECT_EQ(asked.header("if-range"), "\"v1\"");
  EXPECT_EQ(read_whole(target_of(id)), kBody);

  // Only a 416 whose complete length is the file's size, from the same version, says so.
  struct Case {
    std::vector<std::string> headers;
    bool completes;
  };
  // A 416 completes the task only when Content-Range gives a complete length equal to the file's
  // 1000 bytes and any ETag equals the earlier "v1"; another ETag, another length, an unknown
  // length or no header gives the 416 error. The file is left as it was in every case.
  const std::vector<Case> cases = {
      {{"Content-Range: bytes */1000", "ETag: \"v1\""}, true},
      {{"Content-Range: bytes */1000"}, true},
      {{"Content-Range: bytes */1000", "ETag: \"v2\""}, false},
      {{"Content-Range: bytes */999"}, false},
      {{"Content-Range: bytes */*"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    server_.set_route("/c.zip", {.status = 416, .status_headers = c.headers});
    ASSERT_TRUE(restart(id));
    const Json end = finished(id);
    const std::string shown = ::testing::PrintToString(c.headers);
    if (c.completes) {
      EXPECT_EQ(end.at("status"), "Completed") << shown << end.dump();
    } else {
      EXPECT_EQ(error_of(end), "服务器返回错误状态: 416 Range Not Satisfiable") << shown;
    }
    EXPECT_EQ(read_whole(target_of(id)), kBody) << shown;
  }
}

TEST_F(Engine, FailuresBeforeTheBody) {
  // The error text carries the status code and its reason phrase; a code with no known phrase
  // shows "<unknown status code>".
  server_.set_route("/gone.zip", {.body = "missing", .status = 404});
  const std::string missing = start("/gone.zip");
  EXPECT_EQ(error_of(finished(missing)), "服务器返回错误状态: 404 Not Found");
  EXPECT_FALSE(fs::exists(target_of(missing)));
  server_.set_route("/odd.zip", {.body = "odd", .status = 599});
  EXPECT_EQ(error_of(finished(start("/odd.zip"))), "服务器返回错误状态: 599 <unknown status code>");

  server_.set_route("/a.zip", {.body = kBody});
  // A save directory that does not exist makes the open of the file fail once the transfer starts,
  // not at add.
  const std::string no_folder = add(server_.url("/a.zip"), "", (dir_ / "nope").string());
  ASSERT_TRUE(call("start_download", {{"taskId", no_folder}}));
  EXPECT_TRUE(error_of(finished(no_folder)).starts_with("打开文件失败: "));

  // A port on which nothing listens, and a URL that does not parse.
  HttpTestServer closed;
  // The URL is taken while the server listens, then the server stops, so its port refuses the
  // connection.
  const std::string refused_url = closed.url("/a.zip");
  closed.stop();
  // Redirects end after 10; only HTTP and HTTPS are fetched, also through a redirect.
  server_.set_route("/loop.zip", {.redirect_to = "/loop.zip"});
  server_.set_route("/local.zip", {.redirect_to = "file:///etc/hostname"});
  // Each fails before any headers: refused, unparsable, a redirect loop, a redirect to a file URL,
  // and a file URL itself.
  for (const std::string& url :
       {refused_url, std::string("http://[not a url"), server_.url("/loop.zip"),
        server_.url("/local.zip"), std::string("file:///etc/hostname")}) {
    const std::string id = add(url);
    ASSERT_TRUE(call("start_download", {{"taskId", id}}));
    EXPECT_TRUE(error_of(finished(id)).starts_with("请求失败: ")) << url;
  }
}

TEST_F(Engine, StalledBodyEndsAndLengthlessBodyCompletes) {
  // The stalled body fails after its 300 bytes and keeps them in the staging file; the body
  // without a length, fetched directly or through a redirect, completes with total 0.
  server_.set_route("/stall.zip", {.body = kBody, .stall_after = 300});
  server_.set_route("/nolen.zip", {.body = kBody, .send_length = false});
  server_.set_route("/moved.zip", {.redirect_to = "/nolen.zip"});
  const std::string stalled = start("/stall.zip");
  const std::string no_length = start("/nolen.zip");
  const std::string moved = start("/moved.zip", "moved.zip");

  const Json stall_end = finished(stalled);
  EXPECT_TRUE(error_of(stall_end).starts_with("下载数据失败: ")) << stall_end.dump();
  EXPECT_FALSE(fs::exists(target_of(stalled)));
  EXPECT_EQ(read_whole(staging_path_of(target_of(stalled))), kBody.substr(0, 300));
  for (const std::string& id : {no_length, moved}) {
    const Json last = finished(id);
    EXPECT_EQ(last.at("status"), "Completed");
    EXPECT_EQ(last.at("total_bytes"), 0);
    EXPECT_EQ(read_whole(target_of(id)), kBody);
  }
}

TEST_F(Engine, SlowTransferOutlastsTheStallLimitAndTicks) {
  // About 3.5 seconds in all, with bytes every 250 ms: longer than the 2-second stall limit,
  // yet never stalled. The second one tells no size.
  server_.set_route("/slow.zip", {.body = kBody, .piece_size = 70, .piece_delay = 250ms});
  server_.set_route("/slow-nolen.zip",
                    {.body = kBody, .send_length = false, .piece_size = 70, .piece_delay = 250ms});
  ::testing::internal::CaptureStdout();
  const std::string id = start("/slow.zip");
  const std::string no_length = start("/slow-nolen.zip");
  const Json last = finished(id);
  const Json last_no_length = finished(no_length);
  const std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(last.at("status"), "Completed") << last.dump();
  EXPECT_EQ(last_no_length.at("status"), "Completed") << last_no_length.dump();
  EXPECT_EQ(read_whole(target_of(id)), kBody);
  EXPECT_EQ(read_whole(target_of(no_length)), kBody);

  // Ticks are Downloading events with a non-zero speed; between ticks the downloaded count
  // strictly rises.
  std::vector<Json> ticks;
  for (const Json& event : events_of(id)) {
    if (event.at("status") == "Downloading" && event.at("speed").get<std::uint64_t>() > 0) {
      ticks.push_back(event);
    }
  }
  ASSERT_GE(ticks.size(), 1u);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GT(ticks[i].at("downloaded_bytes").get<std::uint64_t>(),
              ticks[i - 1].at("downloaded_bytes").get<std::uint64_t>());
  }
  EXPECT_EQ(last.at("downloaded_bytes"), 1000);

  // With a known size the console prints done/total with the percent, the current and the average
  // speed; without one, the bytes downloaded and the speed. Numbers carry one decimal, in B, KB or
  // MB.
  EXPECT_TRUE(
      std::regex_search(console, std::regex(R"(📥 进度: \d+/1000 \(\d+\.\d%\), 当前速度: )"
                                            R"(\d+\.\d [KM]?B/s, 平均速度: \d+\.\d [KM]?B/s)")))
      << console;
  EXPECT_TRUE(std::regex_search(console, std::regex(R"(📥 已下载: \d+\.\d [KM]?B, 速度: \d+\.\d )")))
      << console;
}

TEST_F(Engine, IgnoredRangeRestartsTheFile) {
  server_.set_route("/ign.zip", {.body = kBody, .drop_after = 400});
  const std::string id = start("/ign.zip");
  ASSERT_NE(error_of(finished(id)), "");

  // The server now ignores Range and sends the whole body; the engine starts the file again, so
  // after the headers 0 bytes count as downloaded, though bytes=400- was asked.
  server_.set_route("/ign.zip", {.body = kBody, .ranges = false});
  ASSERT_TRUE(restart(id));
  const Json last = finished(id);
  EXPECT_EQ(last.at("status"), "Completed") << last.dump();
  EXPECT_EQ(read_whole(target_of(id)), kBody);
  EXPECT_EQ(server_.requests_for("/ign.zip").at(1).header("range"), "bytes=400-");
  const auto events = events_of(id);
  EXPECT_EQ(events[events.size() - 2].at("downloaded_bytes"), 0);
}

TEST_F(Engine, ChangedFileComesBackWholeThroughIfRange) {
  struct Case {
    std::string etag;
    std::string last_modified;
    std::string if_range;
  };
  // If-Range sends a strong ETag; with no ETag or only a weak one (W/) it sends Last-Modified
  // instead. The changed body of 1200 bytes then arrives whole and replaces the 400 staged bytes.
  const std::vector<Case> cases = {
      {"\"v1\"", "", "\"v1\""},
      {"", "Wed, 21 Oct 2015 07:28:00 GMT", "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"W/\"weak\"", "Wed, 21 Oct 2015 07:28:00 GMT", "Wed, 21 Oct 2015 07:28:00 GMT"},
  };
  const std::string changed = pattern_bytes(5, 1200);
  int round = 0;
  for (const Case& c : cases) {
    const std::string path = "/chg" + std::to_string(round++) + ".zip";
    server_.set_route(
        path, {.body = kBody, .etag = c.etag, .last_modified = c.last_modified, .drop_after = 400});
    const std::string id = start(path);
    ASSERT_NE(error_of(finished(id)), "");

    server_.set_route(
        path,
        {.body = changed, .etag = "\"v2\"", .last_modified = "Thu, 22 Oct 2015 07:28:00 GMT"});
    ASSERT_TRUE(restart(id));
    const Json last = finished(id);
    EXPECT_EQ(last.at("status"), "Completed") << last.dump();
    EXPECT_EQ(last.at("total_bytes"), 1200);
    EXPECT_EQ(read_whole(target_of(id)), changed) << path;
    EXPECT_EQ(server_.requests_for(path).at(1).header("if-range"), c.if_range) << path;
  }
}

TEST_F(Engine, DeletedTaskTransferRunsToTheEndSilently) {
  server_.set_route("/del.zip", {.body = kBody, .piece_size = 100, .piece_delay = 150ms});
  const std::string id = start("/del.zip");
  // Waits for the head, so the transfer is running when the task is deleted.
  ASSERT_TRUE(
      wait_for_task_event(id, [](const Json& t) { return t.at("supports_resume") == true; }));
  // After the delete the task sends no more events, yet its transfer writes the file to the end;
  // the new task meanwhile gets del(1).zip and is the only one listed.
  ASSERT_TRUE(call("delete_download_task", {{"taskId", id}}));
  const auto events_at_delete = events_of(id).size();
  // The file is still being written: a new task takes another name.
  const std::string next = add(server_.url("/del.zip"));
  EXPECT_EQ(events_of(next).at(0).at("final_file_name_actual"), "del(1).zip");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(events_of(id).size(), events_at_delete);
  EXPECT_EQ(read_whole(dir_ / "del.zip"), kBody);
  ASSERT_EQ(call("get_download_tasks", Json::object())->size(), 1u);
}

TEST_F(Engine, AnEndedTaskLeavesItsNameOnceItsFileIsGone) {
  server_.set_route("/1234567.zip", {.body = kBody});
  const std::string first = start("/1234567.zip");
  ASSERT_EQ(finished(first).at("status"), "Completed");
  // The completion handling unpacks the archive and deletes it; the trade is fetched again.
  const fs::path target = dir_ / "1234567.zip";
  // With the ended task's file gone, a new task may take the name, and from then on a restart of
  // the ended task is refused while its status stays Completed.
  ASSERT_TRUE(fs::remove(target));
  const std::string again = add(server_.url("/1234567.zip"));
  EXPECT_EQ(events_of(again).at(0).at("final_file_name_actual"), "1234567.zip");
  // The new task holds the name now: the ended one may not write that file any more.
  EXPECT_EQ(restart(first).error(), "文件已被其他下载任务占用: " + target.string());
  EXPECT_EQ(events_of(first).back().at("status"), "Completed");
  ASSERT_TRUE(call("start_download", {{"taskId", again}}));
  EXPECT_EQ(finished(again).at("status"), "Completed");
  EXPECT_EQ(read_whole(target), kBody);
  // Nor afterwards: the file is the new task's, which alone may resume or rewrite it.
  EXPECT_EQ(restart(first).error(), "文件已被其他下载任务占用: " + target.string());
  EXPECT_TRUE(restart(again));
  EXPECT_EQ(finished(again).at("status"), "Completed");

  // A failed transfer that wrote nothing leaves its name too.
  server_.set_route("/404.zip", {.body = "missing", .status = 404});
  // A 404 wrote nothing, so its name is free for the next task at once.
  ASSERT_NE(error_of(finished(start("/404.zip"))), "");
  EXPECT_EQ(events_of(add(server_.url("/404.zip"))).at(0).at("final_file_name_actual"), "404.zip");
}

TEST_F(Engine, ATransferReplacedWhileItWaitsForItsPredecessorNeverBegins) {
  server_.set_route("/w.zip", {.body = kBody});
  const std::string id = add(server_.url("/w.zip"));
  write_whole(target_of(id), kBody.substr(0, 100));  // a transfer that began would resume
  // Three accepted starts, driven through the table: the first transfer is not run, so the
  // second waits for it, and the third replaces the second while it waits.
  const auto pause = [&] {
    // The pause between begins is what lets the next begin be accepted, as a start is refused
    // while a task is downloading.
    ASSERT_TRUE(set_task_status(*state_, id, {DownloadStatus::Kind::Paused, {}}));
  };
  // Tickets are taken straight from the table: second records first's control as its predecessor
  // and waits for it to end before doing anything.
  auto first = state_->tasks->begin_transfer(id, "first");
  ASSERT_TRUE(first) << first.error();
  pause();
  auto second = state_->tasks->begin_transfer(id, "second");
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->previous, first->control);
  pause();
  auto third = state_->tasks->begin_transfer(id, "third");
  ASSERT_TRUE(third) << third.error();

  ::testing::internal::CaptureStdout();
  DownloadState transfer_state = *state_;
  std::string task_id = id;
  TransferTicket ticket = *second;
  // Only the second ticket is run; ending the first releases it, and it finds itself replaced by
  // the third, so it sends no request, prints no resume message and leaves the 100 bytes alone.
  state_->app_handle->runtime().spawn(
      run_download_task(std::move(transfer_state), std::move(task_id), std::move(ticket)));
  state_->tasks->end_transfer(first->control);
  second->control->wait_finished();
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.find("断点续传"), std::string::npos) << console;
  EXPECT_TRUE(server_.requests_for("/w.zip").empty());
  EXPECT_EQ(read_whole(target_of(id)), kBody.substr(0, 100));
  // No transfer was run for the third ticket, so it is ended by hand.
  state_->tasks->end_transfer(third->control);
}

TEST_F(Engine, StartWhileTheEarlierTransferRunsReplacesIt) {
  server_.set_route("/two.zip", {.body = kBody, .piece_size = 50, .piece_delay = 100ms});
  const std::string id = start("/two.zip");
  ASSERT_TRUE(
      wait_for_task_event(id, [](const Json& t) { return t.at("supports_resume") == true; }));
  // A start while the transfer runs is refused; after a pause a restart is accepted and replaces
  // it, with no error event along the way and two requests in all.
  EXPECT_EQ(restart(id).error(), "任务已在下载中");

  ASSERT_TRUE(call("pause_download", {{"taskId", id}}));
  EXPECT_EQ(events_of(id).back().at("status"), "Paused");
  ASSERT_TRUE(restart(id));
  const Json last = finished(id);
  EXPECT_EQ(last.at("status"), "Completed") << last.dump();
  EXPECT_EQ(read_whole(target_of(id)), kBody);
  for (const Json& event : events_of(id)) EXPECT_EQ(error_of(event), "") << event.dump();
  EXPECT_EQ(server_.requests_for("/two.zip").size(), 2u);
}

// Stalled transfers wait for bytes for up to 20 seconds here; the server's stop ends them.
class EngineWithStalls : public Engine {
 protected:
  EngineWithStalls() : Engine(20s) {}
};

TEST_F(EngineWithStalls, SizeAndResumeSupportArriveWithTheHead) {
  // The head, then not one body byte for 20 seconds.
  server_.set_route("/late.zip", {.body = kBody, .stall_after = 0, .stall_for = 20s});
  ::testing::internal::CaptureStdout();
  const std::string id = start("/late.zip");
  const bool arrived = wait_for_task_event(
      id, [](const Json& t) { return t.at("supports_resume") == true; }, 10s);
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(arrived) << console;
  const Json head = events_of(id).back();
  EXPECT_EQ(head.at("status"), "Downloading");
  EXPECT_EQ(head.at("total_bytes"), 1000);
  EXPECT_EQ(head.at("downloaded_bytes"), 0);
  EXPECT_EQ(head.at("supports_resume"), true);
  EXPECT_NE(console.find("📊 文件总大小: 1000 字节\n"), std::string::npos) << console;
  EXPECT_EQ(state_->tasks->running_transfers(), 1u);  // still waiting for the body
  // Stopping the server ends the waiting body, and the task finishes with an error.
  server_.stop();
  EXPECT_NE(error_of(finished(id)), "");
}

TEST_F(EngineWithStalls, StalledTransfersDoNotHoldBackOthers) {
  server_.set_route("/stuck.zip", {.body = kBody, .stall_after = 10, .stall_for = 20s});
  server_.set_route("/quick.zip", {.body = kBody});
  std::vector<std::string> stuck;
  // Six transfers stall after 10 bytes each while a seventh still completes, so a stalled transfer
  // holds nothing the others need.
  for (int i = 0; i < 6; ++i) stuck.push_back(start("/stuck.zip"));
  for (const std::string& id : stuck) {
    ASSERT_TRUE(
        wait_for_task_event(id, [](const Json& t) { return t.at("supports_resume") == true; }));
  }
  const std::string quick = start("/quick.zip");
  ASSERT_TRUE(
      wait_for_task_event(quick, [](const Json& t) { return t.at("status") == "Completed"; }));
  EXPECT_EQ(read_whole(target_of(quick)), kBody);
  // The stalled ones are still waiting for bytes.
  const auto until = std::chrono::steady_clock::now() + 10s;
  // The count is polled for up to 10 seconds until only the six stalled transfers remain counted.
  while (state_->tasks->running_transfers() != stuck.size() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(state_->tasks->running_transfers(), stuck.size());
  for (const std::string& id : stuck) EXPECT_FALSE(is_final(events_of(id).back()));
  server_.stop();
  for (const std::string& id : stuck) EXPECT_NE(error_of(finished(id)), "");
}

}  // namespace
}  // namespace kvt::testing
