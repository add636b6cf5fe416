/*
 * Tests how TaskTable stores tasks that carry equal userinfo and how it hands out and lets go of
 * transfer controls. The pending helper builds a task whose file path and URL both come from its
 * id. held_userinfo reads, through update, the pointer an entry keeps, so a test can compare
 * identity as well as value. begin_transfer refuses a task that is still Downloading, and a
 * restart of a replaced transfer reports the old control as previous.
 */
#include "downloads/task_table.hpp"

#include <gtest/gtest.h>

namespace kvt {
namespace {

DownloadTask pending(std::string id, Json userinfo) {
  DownloadTask task;
  task.file_path = "/d/" + id + ".zip";
  task.id = std::move(id);
  task.url = "http://h/" + task.id + ".zip";
  task.userinfo = std::move(userinfo);
  return task;
}

const Json kShop = {{"nick", "青柠定制工坊"}, {"type", "tb"}, {"access_token", "a"}};
const Json kOtherShop = {{"nick", "云织小铺"}, {"type", "tb"}};

// Two ids that report the same address share one stored userinfo; an unknown id fails the update,
// which is flagged, and yields null.
const Json* held_userinfo(TaskTable& table, const std::string& id) {
  const Json* held = nullptr;
  EXPECT_TRUE(
      table.update(id, nullptr, [&](TaskTable::Entry& entry) { held = entry.userinfo.get(); }));
  return held;
}

TEST(TaskTable, TasksQueuedWithAnEqualAccountHoldItOnce) {
  TaskTable table;
  table.insert(pending("a", kShop));
  table.insert(pending("b", Json(kShop)));  // an equal value, not the same object
  table.insert(pending("c", kOtherShop));
  table.insert(pending("d", nullptr));

  // Pointer equality shows that equal accounts are stored once, while the value checks below show
  // that each task still reports its own account, and that a null userinfo stays null.
  EXPECT_EQ(held_userinfo(table, "a"), held_userinfo(table, "b"));
  EXPECT_NE(held_userinfo(table, "b"), held_userinfo(table, "c"));
  EXPECT_EQ(table.find_copy("a")->userinfo, kShop);
  EXPECT_EQ(table.find_copy("b")->userinfo, kShop);
  EXPECT_EQ(table.find_copy("c")->userinfo, kOtherShop);
  EXPECT_TRUE(table.find_copy("d")->userinfo.is_null());
  for (const DownloadTask& task : table.list()) {
    EXPECT_EQ(task.userinfo, task.id == "c" ? kOtherShop : task.id == "d" ? Json() : kShop);
  }

  // A copy is the caller's own: changing it leaves the other tasks' account alone.
  auto copy = table.find_copy("a");
  copy->userinfo["nick"] = "changed";
  EXPECT_EQ(table.find_copy("b")->userinfo, kShop);
}

TEST(TaskTable, AnEndedTransferIsLetGoAndTheLastOneSaysSo) {
  TaskTable table;
  table.insert(pending("a", kShop));
  table.insert(pending("b", kShop));
  auto first = table.begin_transfer("a", "t1");
  auto second = table.begin_transfer("b", "t1");
  ASSERT_TRUE(first && second);
  const std::weak_ptr<TransferControl> first_control = first->control;

  // Ending one of two running transfers reports false; only the end that leaves nothing running
  // reports true.
  EXPECT_FALSE(table.end_transfer(first->control));  // b still runs
  first->control.reset();
  EXPECT_TRUE(first_control.expired());  // the table holds nothing of it any more
  EXPECT_EQ(table.running_transfers(), 1u);
  EXPECT_TRUE(table.end_transfer(second->control));
  EXPECT_EQ(table.running_transfers(), 0u);

  // The task starts again without an earlier transfer to stop.
  ASSERT_TRUE(table.update("a", nullptr, [](TaskTable::Entry& entry) {
    // begin_transfer refuses a task whose status is Downloading, so the status is set back to
    // Paused before the task starts again.
    entry.task.status = {DownloadStatus::Kind::Paused, {}};
  }));
  auto again = table.begin_transfer("a", "t2");
  ASSERT_TRUE(again) << again.error();
  // Both earlier transfers have ended, so there is no control to stop.
  EXPECT_EQ(again->previous, nullptr);
  EXPECT_TRUE(table.end_transfer(again->control));
}

TEST(TaskTable, AStartWhileTheTransferRunsStillStopsIt) {
  TaskTable table;
  table.insert(pending("a", kShop));
  auto first = table.begin_transfer("a", "t1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(table.update("a", nullptr, [](TaskTable::Entry& entry) {
    entry.task.status = {DownloadStatus::Kind::Paused, {}};
  }));
  auto second = table.begin_transfer("a", "t2");
  ASSERT_TRUE(second) << second.error();
  // The restart returns the still-running first control as previous and has already requested that
  // it stop.
  EXPECT_EQ(second->previous, first->control);
  EXPECT_TRUE(first->control->stop_requested());
  // The replaced transfer ending late does not let go of its successor.
  EXPECT_FALSE(table.end_transfer(first->control));
  auto third_attempt = table.begin_transfer("a", "t3");
  EXPECT_FALSE(third_attempt);  // still Downloading under the second transfer
  // Only the end of the current transfer releases the task.
  EXPECT_TRUE(table.end_transfer(second->control));
}

}  // namespace
}  // namespace kvt
