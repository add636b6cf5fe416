/*
 * Exercises the extract_all_zips_in_folder command end to end, running it through a command table
 * and a FakeApp. Each test builds archives and plain files under a scratch folder, runs the
 * command through the fixture, and then checks three things: the returned value or error, the
 * files written, and the captured stdout progress lines. Archives are recognised by content rather
 * than extension and extracted into a sub-folder named after each file's stem. They can be deleted
 * afterwards, and sub-folders are scanned only when recursive is set. Every extract_all call
 * overwrites printed_, so checks on it always refer to the latest run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "downloads/zip/extract_zip.hpp"
#include "downloads/zip/extraction_commands.hpp"
#include "fake_app.hpp"
#include "support/zip_fixtures.hpp"

namespace kvt {
namespace {

using namespace kvt::zip_testing;
using kvt::testing::call_command;
using kvt::testing::FakeApp;

class FolderExtraction : public ::testing::Test {
 protected:
  // The extraction commands are registered into table_ before any test body runs, so call_command
  // can find the command by name.
  FolderExtraction() { register_extraction_commands(table_); }

  // Builds the command's JSON arguments, runs it with stdout captured into printed_, and turns an
  // unknown command into a failure value. A null recursive or delete_after leaves that key out
  // entirely, so the command's own default applies, while passing false sends an explicit false.
  CommandValue extract_all(const fs::path& folder, const fs::path& to, Json recursive = nullptr,
                           Json delete_after = nullptr) {
    Json args = {{"folderPath", folder.string()}, {"extractTo", to.string()}};
    if (!recursive.is_null()) args["recursive"] = recursive;
    if (!delete_after.is_null()) args["deleteAfterExtract"] = delete_after;
    ::testing::internal::CaptureStdout();
    auto answer = call_command(table_, app_, "extract_all_zips_in_folder", args);
    // gtest allows only one stdout capture at a time, so the capture is collected right after the
    // call, before the early return below.
    printed_ = ::testing::internal::GetCapturedStdout();
    if (!answer) return fail("no such command");
    return *answer;
  }

  // Writes a hand-built archive at path, creating parent folders, and returns the path so a test
  // can use it directly.
  fs::path archive(const fs::path& path, const std::vector<RawEntry>& entries) {
    write_bytes(path, build_archive(entries));
    return path;
  }

  // Rebuilds the exact summary text the command returns; report(2, 0, out) names two successes,
  // zero failures and the out folder. Tests compare it whole, so any wording change in the command
  // must be mirrored here.
  std::string report(int ok, int failed, const fs::path& to) const {
    return "批量解压完成！成功: " + std::to_string(ok) + " 个，失败: " + std::to_string(failed) +
           " 个\n解压目录: " + to.string();
  }

  // Each fixture instance gets its own temporary folder, which is removed on destruction, so tests
  // never see each other's files.
  ScratchFolder scratch_{"folder"};
  FakeApp app_;
  CommandTable table_;
  std::string printed_;
};

// first.dat is found despite its extension and fake.zip is ignored despite its extension, showing
// that detection is by content. The pre-existing out/first/one.txt checks that extraction replaces
// files already there.
TEST_F(FolderExtraction, FindsArchivesBySignatureAndExtractsEachIntoItsStem) {
  const fs::path in = scratch_ / "in";
  archive(in / "first.dat", {stored_entry("one.txt", to_bytes("1"))});
  archive(in / "second.zip", {stored_entry("two/2.txt", to_bytes("2"))});
  write_bytes(in / "fake.zip", to_bytes("no signature here"));
  archive(in / "sub" / "deep.zip", {stored_entry("d.txt", to_bytes("d"))});
  write_bytes(scratch_ / "out" / "first" / "one.txt", to_bytes("old"));

  auto answer = extract_all(in, scratch_ / "out");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(report(2, 0, scratch_ / "out")));
  EXPECT_EQ(read_text(scratch_ / "out/first/one.txt"), "1");  // overwritten, never skipped
  EXPECT_EQ(read_text(scratch_ / "out/second/two/2.txt"), "2");
  EXPECT_FALSE(fs::exists(scratch_ / "out/deep"));  // sub-folders only when recursive
  EXPECT_FALSE(fs::exists(scratch_ / "out/fake"));
  EXPECT_TRUE(fs::exists(in / "first.dat"));  // kept unless asked
  // rfind(prefix, 0) == 0 is a starts-with test: the log must open with the scan line, the count
  // of 2 and the first progress marker.
  EXPECT_EQ(printed_.rfind(
                "📁 扫描目录中的ZIP文件: " + in.string() + "\n找到 2 个ZIP文件\n\n[1/2] 解压: ", 0),
            0u)
      << printed_;
  EXPECT_NE(printed_.find("\n✅ ✅ 解压完成！解压 1 个文件，跳过 0 个文件\n"), std::string::npos);
}

// With recursive true, the archive two levels down is found and still extracts into out/deep,
// named by its stem alone and not by its relative path.
TEST_F(FolderExtraction, RecursiveScansSubFoldersDepthFirst) {
  const fs::path in = scratch_ / "in";
  archive(in / "a" / "b" / "deep.zip", {stored_entry("d.txt", to_bytes("d"))});
  archive(in / "top.zip", {stored_entry("t.txt", to_bytes("t"))});
  auto answer = extract_all(in, scratch_ / "out", true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(report(2, 0, scratch_ / "out")));
  EXPECT_EQ(read_text(scratch_ / "out/deep/d.txt"), "d");
  EXPECT_EQ(read_text(scratch_ / "out/top/t.txt"), "t");
}

// Three symlinks form cycles: loop points at in itself, sub/up points back to in, and again points
// at sub. With recursion and deletion both on, each archive must be counted and extracted once. A
// second visit would show a [3/ progress marker or try to delete an already removed file, which
// the last check catches.
TEST_F(FolderExtraction, LinksBackIntoTheTreeAreFollowedOnce) {
  const fs::path in = scratch_ / "in";
  archive(in / "a.zip", {stored_entry("a.txt", to_bytes("a"))});
  archive(in / "sub" / "b.zip", {stored_entry("b.txt", to_bytes("b"))});
  fs::create_directory_symlink(".", in / "loop");
  fs::create_directory_symlink("..", in / "sub" / "up");
  fs::create_directory_symlink("sub", in / "again");

  auto answer = extract_all(in, scratch_ / "out", true, true);
  ASSERT_TRUE(answer) << answer.error() << "\n" << printed_;
  EXPECT_EQ(*answer, Json(report(2, 0, scratch_ / "out")));
  EXPECT_NE(printed_.find("找到 2 个ZIP文件\n"), std::string::npos) << printed_;
  EXPECT_EQ(printed_.find("[3/"), std::string::npos) << printed_;
  EXPECT_EQ(read_text(scratch_ / "out/a/a.txt"), "a");
  EXPECT_EQ(read_text(scratch_ / "out/b/b.txt"), "b");
  EXPECT_FALSE(fs::exists(in / "a.zip"));
  EXPECT_FALSE(fs::exists(in / "sub" / "b.zip"));
  EXPECT_EQ(printed_.find("⚠️ 删除ZIP文件失败"), std::string::npos) << printed_;
}

// File symlinks count as separate archive paths even when they resolve to the same file. Without
// recursion, a.zip and link.zip give two results; with recursion, sub/other.dat adds a third. The
// again link to sub must not add a fourth. The output folder is cleared between cases so the entry
// count of out equals found.
TEST_F(FolderExtraction, EveryPathToAnArchiveIsListedLinksIncluded) {
  const fs::path in = scratch_ / "in";
  archive(in / "a.zip", {stored_entry("a.txt", to_bytes("a"))});
  fs::create_symlink("a.zip", in / "link.zip");
  fs::create_directories(in / "sub");
  fs::create_symlink("../a.zip", in / "sub" / "other.dat");
  fs::create_directory_symlink("sub", in / "again");  // the folder itself is entered once
  struct Case {
    Json recursive;
    int found;
    std::vector<std::string> stems;
  };
  for (const Case& c : {Case{false, 2, {"a", "link"}}, Case{true, 3, {"a", "link", "other"}}}) {
    fs::remove_all(scratch_ / "out");
    auto answer = extract_all(in, scratch_ / "out", c.recursive);
    ASSERT_TRUE(answer) << answer.error() << "\n" << printed_;
    EXPECT_EQ(*answer, Json(report(c.found, 0, scratch_ / "out")));
    EXPECT_NE(printed_.find("找到 " + std::to_string(c.found) + " 个ZIP文件\n"), std::string::npos)
        << printed_;
    for (const std::string& stem : c.stems) {
      EXPECT_EQ(read_text(scratch_ / "out" / stem / "a.txt"), "a") << stem;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "out"), fs::directory_iterator()),
              c.found);
  }
}

// a.zip and a.dat share the stem a and write into one folder. The scan order is not fixed, so the
// test reads the progress log to learn which archive ran second and expects its same.txt to have
// replaced the other. The files unique to each archive both survive.
TEST_F(FolderExtraction, ArchivesWithTheSameStemShareTheirSubFolder) {
  const fs::path in = scratch_ / "in";
  archive(in / "a.zip",
          {stored_entry("same.txt", to_bytes("from zip")), stored_entry("z.txt", to_bytes("z"))});
  archive(in / "a.dat",
          {stored_entry("same.txt", to_bytes("from dat")), stored_entry("d.txt", to_bytes("d"))});
  auto answer = extract_all(in, scratch_ / "out");
  ASSERT_TRUE(answer) << answer.error();
  const bool dat_last =
      printed_.find("[2/2] 解压: " + (in / "a.dat").string()) != std::string::npos;
  EXPECT_EQ(read_text(scratch_ / "out/a/same.txt"), dat_last ? "from dat" : "from zip");
  EXPECT_TRUE(fs::exists(scratch_ / "out/a/z.txt"));
  EXPECT_TRUE(fs::exists(scratch_ / "out/a/d.txt"));
}

TEST_F(FolderExtraction, AFailedArchiveIsReportedAndTheOthersStillExtract) {
  const fs::path in = scratch_ / "in";
  archive(in / "good1.zip", {stored_entry("1.txt", to_bytes("1"))});
  write_bytes(in / "broken.zip", to_bytes("PK\x03\x04 but no directory"));
  RawEntry secret = stored_entry("s.txt", to_bytes("xxxxxxxxxxxx"), 0x0001);
  archive(in / "good2.zip", {secret, stored_entry("2.txt", to_bytes("2"))});

  ::testing::internal::CaptureStdout();
  // The expected error text for broken.zip comes from a direct extract_zip call into a probe
  // folder, with its stdout captured and discarded, so the reader's message is not hard-coded
  // here.
  const auto broken_error = extract_zip((in / "broken.zip").string(), scratch_ / "probe",
                                        ExistingFiles::Replace, TargetFolder::ArchiveSubfolder);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(broken_error);

  // Deletion is on, so the checks below also cover which archives are removed. One failed archive
  // turns the whole answer into an error, which lists each failure after the summary.
  auto answer = extract_all(in, scratch_ / "out", nullptr, true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), report(2, 1, scratch_ / "out") + "\n错误详情:\n" +
                                (in / "broken.zip").string() + ": " + broken_error.error());
  EXPECT_EQ(read_text(scratch_ / "out/good1/1.txt"), "1");
  EXPECT_EQ(read_text(scratch_ / "out/good2/2.txt"), "2");
  // Deletion follows only a successful extraction; an entry error still counts as success.
  EXPECT_FALSE(fs::exists(in / "good1.zip"));
  EXPECT_FALSE(fs::exists(in / "good2.zip"));
  EXPECT_TRUE(fs::exists(in / "broken.zip"));
  EXPECT_NE(printed_.find("❌ 解压失败: " + broken_error.error() + "\n"), std::string::npos);
  const std::string with_errors =
      "✅ ⚠️ 解压完成但有错误！解压 1 个文件，跳过 0 个文件，错误: 1 "
      "个";
  EXPECT_NE(printed_.find(with_errors + "\n"), std::string::npos);
  EXPECT_NE(printed_.find("🗑️ 已删除原始ZIP文件\n"), std::string::npos);
}

// Each case must fail before anything is written, which the final check on scratch_/out confirms.
// The cases are a missing folder, a path that is a file, a folder with no archives, and a target
// whose parent is a regular file. The last error is matched by prefix only, because the system's
// message follows it.
TEST_F(FolderExtraction, RefusalsBeforeAnyExtraction) {
  write_bytes(scratch_ / "file.zip", build_archive({}));
  fs::create_directories(scratch_ / "empty");
  write_bytes(scratch_ / "blocker", to_bytes("x"));
  archive(scratch_ / "one" / "a.zip", {});
  struct Case {
    fs::path folder;
    fs::path to;
    std::string error;
  };
  const std::vector<Case> cases = {
      {scratch_ / "missing", scratch_ / "out", "目录不存在: " + (scratch_ / "missing").string()},
      {scratch_ / "file.zip", scratch_ / "out", "目录中没有找到ZIP文件"},
      {scratch_ / "empty", scratch_ / "out", "目录中没有找到ZIP文件"},
      {scratch_ / "one", scratch_ / "blocker" / "out", "创建解压目录失败: "},
  };
  for (const auto& c : cases) {
    auto answer = extract_all(c.folder, c.to);
    ASSERT_FALSE(answer) << c.folder;
    EXPECT_EQ(answer.error().rfind(c.error, 0), 0u) << answer.error();
  }
  EXPECT_FALSE(fs::exists(scratch_ / "out"));
}

// As the source folder, the NUL-bearing path is reported as missing and no NUL reaches stdout. As
// the target, it fails at folder creation, so a.zip is neither extracted into in/a nor deleted.
TEST_F(FolderExtraction, ANulInAFolderIsRefusedNotCutShort) {
  // Read up to the NUL, each would name scratch_/in.
  archive(scratch_ / "in" / "a.zip", {stored_entry("a.txt", to_bytes("a"))});
  const std::string cut = (scratch_ / "in").string() + std::string("\0/x", 3);
  auto scan = extract_all(cut, scratch_ / "out");
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error(), "目录不存在: " + cut);
  EXPECT_EQ(printed_.find('\0'), std::string::npos);
  auto target = extract_all(scratch_ / "in", cut);
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error(), "创建解压目录失败: file name contained an unexpected NUL byte");
  EXPECT_TRUE(fs::exists(scratch_ / "in" / "a.zip"));
  EXPECT_FALSE(fs::exists(scratch_ / "in" / "a"));
}

// A sub-folder with permissions 0 cannot be listed, and the recursive scan fails the whole command
// instead of skipping that folder. Permissions are restored before the assertions so the scratch
// folder stays removable even if an ASSERT returns early. Root ignores permission bits, hence the
// skip.
TEST_F(FolderExtraction, AnUnlistableSubFolderEndsTheRecursiveScan) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  archive(scratch_ / "in" / "a.zip", {});
  fs::create_directories(scratch_ / "in" / "locked");
  ::chmod((scratch_ / "in" / "locked").c_str(), 0);
  auto answer = extract_all(scratch_ / "in", scratch_ / "out", true);
  ::chmod((scratch_ / "in" / "locked").c_str(), 0755);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("扫描文件失败: ", 0), 0u) << answer.error();
}

}  // namespace
}  // namespace kvt
