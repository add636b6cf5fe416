/*
 * Exercises the download task commands through the harness, without any server: adding a task, the
 * names chosen for its file, how names are held between tasks, unknown ids, and the marks set by
 * pause, cancel and delete. Each add emits one task event, which events_of collects by task id,
 * and get_download_tasks lists the stored tasks; most checks compare the two. A name is held by a
 * task that may still write its file, so later adds in the same folder get a suffix even before
 * any file exists.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "download_harness.hpp"
#include "downloads/file_names.hpp"

namespace kvt::testing {
namespace {

using TaskCommands = DownloadHarness;

TEST_F(TaskCommands, ListIsEmptyAtStart) {
  auto list = call("get_download_tasks", Json::object());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, Json::array());
}

TEST_F(TaskCommands, AddStoresAPendingTaskAndSendsIt) {
  // The name comes from the URL's last path segment with the query cut off, so the "/b" inside the
  // query does not make the name "b".
  const std::string id = add("http://127.0.0.1:9/files/photo.zip?sig=a/b", "");
  auto events = events_of(id);
  ASSERT_EQ(events.size(), 1u);
  const Json& task = events[0];
  EXPECT_EQ(task.at("status"), "Pending");
  EXPECT_EQ(task.at("url"), "http://127.0.0.1:9/files/photo.zip?sig=a/b");
  EXPECT_EQ(task.at("file_name"), "photo.zip");
  EXPECT_EQ(task.at("final_file_name_actual"), "photo.zip");
  EXPECT_EQ(task.at("file_path"), (dir_ / "photo.zip").string());
  EXPECT_EQ(task.at("total_bytes"), 0);
  EXPECT_EQ(task.at("supports_resume"), false);
  EXPECT_TRUE(task.at("start_time").is_null());
  EXPECT_EQ(task.at("userinfo"), Json({{"nick", "shop"}}));
  // The page receives the members in the record's own order.
  std::vector<std::string> keys;
  // items() visits members in their stored order, which is the order the record writes them.
  for (const auto& member : task.items()) keys.push_back(member.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "id", "url", "file_path", "file_name", "total_bytes", "final_file_name_actual",
                "downloaded_bytes", "speed", "progress", "status", "start_time", "end_time",
                "error_message", "supports_resume", "content_type", "userinfo"}));

  auto list = call("get_download_tasks", Json::object());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // The stored task and the event sent for it are the same record.
  EXPECT_EQ((*list)[0], task);
}

TEST_F(TaskCommands, ChosenNamesAndSuffixes) {
  struct Case {
    std::string url;
    std::string asked;
    std::vector<std::string> on_disk;
    std::string used;
  };
  // Traced: photo.zip on disk gives photo(1).zip; photo.zip and photo(1).zip give photo(2).zip; a
  // name with no extension gets the suffix at its end; the suffix goes before the last extension
  // only, so archive.tar.gz becomes archive.tar(1).gz. Backslash path parts are cut to the last
  // component, and a name with no usable last component, such as "sub/" or "..", falls back to the
  // URL's name.
  const std::vector<Case> cases = {
      {"http://h/x/photo.zip", "", {"photo.zip"}, "photo(1).zip"},
      {"http://h/x/a.bin", "photo.zip", {"photo.zip", "photo(1).zip"}, "photo(2).zip"},
      {"http://h/x/a.bin", "report", {"report"}, "report(1)"},
      {"http://h/x/a.bin", "archive.tar.gz", {"archive.tar.gz"}, "archive.tar(1).gz"},
      {"http://h/x/a.bin", "sub\\photo.zip", {}, "photo.zip"},
      {"http://h/x/a.bin", "..\\photo.zip", {}, "photo.zip"},
      {"http://h/x/a.bin", "sub/", {}, "a.bin"},
      {"http://h/x/a.bin", "..", {}, "a.bin"},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Each case has its own folder, so files and names from an earlier case cannot push a later
    // case onto a suffix.
    const fs::path folder = dir_ / std::to_string(round++);
    fs::create_directories(folder);
    for (const auto& name : c.on_disk) write_whole(folder / name, "x");
    const std::string id = add(c.url, c.asked, folder.string());
    const Json task = events_of(id).at(0);
    EXPECT_EQ(task.at("final_file_name_actual"), c.used) << c.asked;
    EXPECT_EQ(task.at("file_path"), (folder / c.used).string()) << c.asked;
    EXPECT_EQ(task.at("file_name"), file_name_from_url(c.url));
  }
  // When the URL's last segment is ".." as well, neither source gives a name and a generated one
  // starting with download_ is used.
  const std::string id = add("http://h/x/..", "");
  EXPECT_TRUE(
      events_of(id).at(0).at("final_file_name_actual").get<std::string>().starts_with("download_"));
}

TEST_F(TaskCommands, EmptySaveDirGivesTheBareName) {
  // An empty save directory gives the bare name as the path; the unlikely name keeps a file in the
  // working directory from forcing a suffix.
  const std::string id = add("http://h/x/kvt-unlikely-name.zip", "", "");
  EXPECT_EQ(events_of(id).at(0).at("file_path"), "kvt-unlikely-name.zip");
}

TEST_F(TaskCommands, NoFreeNameAfterNinetyNineSuffixes) {
  write_whole(dir_ / "photo.zip", "x");
  // Suffixes run from (1) to (99): with the plain name and all 99 taken, the add fails, emits no
  // event and stores no task. Freeing photo(99).zip makes it the chosen name again.
  for (int n = 1; n <= 99; ++n) write_whole(dir_ / ("photo(" + std::to_string(n) + ").zip"), "x");
  auto answer = call("add_download_task", {{"url", "http://h/photo.zip"},
                                           {"fileNameDown", ""},
                                           {"userinfo", nullptr},
                                           {"saveDir", dir_.string()}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "无法生成可用的文件名，尝试了太多后缀");
  EXPECT_TRUE(app_.events().empty());
  EXPECT_EQ(*call("get_download_tasks", Json::object()), Json::array());

  fs::remove(dir_ / "photo(99).zip");
  const std::string id = add("http://h/photo.zip");
  EXPECT_EQ(events_of(id).at(0).at("final_file_name_actual"), "photo(99).zip");
}

TEST_F(TaskCommands, TasksNeverShareATargetPath) {
  // No file exists yet: the table itself holds the names.
  const std::string first = add("http://h/photo.zip");
  const std::string second = add("http://h/photo.zip");
  EXPECT_EQ(events_of(first).at(0).at("final_file_name_actual"), "photo.zip");
  EXPECT_EQ(events_of(second).at(0).at("final_file_name_actual"), "photo(1).zip");

  // Adds at the same moment still get one name each.
  std::vector<std::future<std::string>> adds;
  // Twelve adds on their own threads at once; twelve distinct paths show that choosing and holding
  // a name happen as one step in the table.
  for (int i = 0; i < 12; ++i) {
    adds.push_back(std::async(std::launch::async, [this] { return add("http://h/same.zip"); }));
  }
  std::set<std::string> paths;
  for (auto& id : adds) paths.insert(events_of(id.get()).at(0).at("file_path").get<std::string>());
  EXPECT_EQ(paths.size(), 12u);
}

TEST_F(TaskCommands, OnlyTasksThatMayStillWriteHoldTheirName) {
  struct Case {
    std::string command;  // applied to the first task; none leaves it Pending
    std::string second_name;
  };
  // Pending and Paused tasks keep their name, since either may still write the file; a cancelled
  // task gives it up, so the second add gets the plain name.
  const std::vector<Case> cases = {
      {"", "photo(1).zip"},
      {"pause_download", "photo(1).zip"},  // a resume writes the file
      {"cancel_download", "photo.zip"},
  };
  int round = 0;
  for (const Case& c : cases) {
    const fs::path folder = dir_ / std::to_string(round++);
    fs::create_directories(folder);
    const std::string first = add("http://h/photo.zip", "", folder.string());
    if (!c.command.empty()) {
      ASSERT_TRUE(call(c.command, {{"taskId", first}}));
    }
    const std::string second = add("http://h/photo.zip", "", folder.string());
    EXPECT_EQ(events_of(second).at(0).at("final_file_name_actual"), c.second_name) << c.command;
  }
}

TEST_F(TaskCommands, UnknownTaskIds) {
  for (const char* name : {"start_download", "resume_download", "pause_download", "cancel_download",
                           "delete_download_task"}) {
    // A well-formed id that no task has gets the same error from each command, and no event is
    // sent.
    auto answer = call(name, {{"taskId", "1b4e28ba-2fa1-4d2e-883f-0016d3cca427"}});
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), "任务不存在") << name;
  }
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(TaskCommands, PauseCancelAndDeleteMarkTheTask) {
  const std::string id = add("http://h/a.zip");
  ASSERT_TRUE(call("pause_download", {{"taskId", id}}));
  EXPECT_EQ(events_of(id).back().at("status"), "Paused");
  ASSERT_TRUE(call("cancel_download", {{"taskId", id}}));
  EXPECT_EQ(events_of(id).back().at("status"), "Cancelled");

  // Deleting sends no event and answers null; the task leaves the list, and a second delete of the
  // same id finds nothing.
  const auto before = app_.events().size();
  auto deleted = call("delete_download_task", {{"taskId", id}});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, Json(nullptr));
  EXPECT_EQ(app_.events().size(), before);
  EXPECT_EQ(*call("get_download_tasks", Json::object()), Json::array());
  EXPECT_EQ(call("delete_download_task", {{"taskId", id}}).error(), "任务不存在");
}

}  // namespace
}  // namespace kvt::testing
