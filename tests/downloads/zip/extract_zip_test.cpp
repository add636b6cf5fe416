/*
 * Tests the extract_zip_file command and the is_zip_file signature check. archive() writes entries
 * byte by byte with build_archive, while compressed entries come from the Python zip helper.
 * extract() passes zipPath and extractTo, plus overwrite and createSubdir only when they are set.
 * Each test compares the returned summary from clean_summary or error_summary, the printed detail
 * lines and the resulting tree. Together they cover subfolder naming, overwrite, entry errors that
 * let the rest continue, names that escape the target, and failures that end the whole call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "downloads/zip/extraction_commands.hpp"
#include "downloads/zip/zip_signature.hpp"
#include "fake_app.hpp"
#include "support/zip_fixtures.hpp"

namespace kvt {
namespace {

using namespace kvt::zip_testing;
using kvt::testing::call_command;
using kvt::testing::FakeApp;

// The prefix of a summary that has no errors; error summaries begin differently.
const std::string kNoErrors = "✅ 解压完成！解压 ";

std::string clean_summary(int extracted, int skipped) {
  return kNoErrors + std::to_string(extracted) + " 个文件，跳过 " + std::to_string(skipped) +
         " 个文件";
}
// For example, error_summary(1, 0, 2) reads "…解压 1 个文件，跳过 0 个文件，错误: 2 个".
std::string error_summary(int extracted, int skipped, int errors) {
  return "⚠️ 解压完成但有错误！解压 " + std::to_string(extracted) +
         " 个文件，跳过 " + std::to_string(skipped) + " 个文件，错误: " + std::to_string(errors) +
         " 个";
}

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // A trailing "/" marks folders, and sorting makes the result independent of directory
    // iteration order.
    found.push_back(fs::relative(item.path(), root).string() + (item.is_directory() ? "/" : ""));
  }
  std::sort(found.begin(), found.end());
  return found;
}

class ExtractZip : public ::testing::Test {
 protected:
  ExtractZip() { register_extraction_commands(table_); }

  CommandValue extract(const fs::path& archive, const fs::path& to, Json overwrite = nullptr,
                       Json create_subdir = nullptr) {
    Json args = {{"zipPath", archive.string()}, {"extractTo", to.string()}};
    if (!overwrite.is_null()) args["overwrite"] = overwrite;
    if (!create_subdir.is_null()) args["createSubdir"] = create_subdir;
    auto answer = call_command(table_, app_, "extract_zip_file", args);
    if (!answer) return fail("no such command");
    return *answer;
  }

  fs::path archive(const std::string& name, const std::vector<RawEntry>& entries) {
    const fs::path path = scratch_ / "in" / name;
    write_bytes(path, build_archive(entries));
    return path;
  }

  ScratchFolder scratch_{"extract"};
  FakeApp app_;
  CommandTable table_;
};

TEST_F(ExtractZip, RecognisesArchivesByTheirFirstFourBytes) {
  // Only the first four bytes count: the local header, end record and data descriptor signatures
  // pass, while anything shorter and the central directory signature do not.
  const std::vector<std::pair<Bytes, bool>> cases = {
      {{}, false},
      {to_bytes("PK\x03"), false},
      {to_bytes("PK\x03\x04"), true},
      {to_bytes(std::string("PK\x05\x06", 4) + "rest"), true},
      {to_bytes("PK\x07\x08"), true},
      {to_bytes("PK\x01\x02"), false},
      {to_bytes("<html>"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path path = scratch_ / ("file-" + std::to_string(i) + ".zip");
    write_bytes(path, cases[i].first);
    EXPECT_EQ(is_zip_file(path.string()), cases[i].second) << i;
  }
  // A folder or a missing path yields false rather than an error.
  EXPECT_FALSE(is_zip_file(scratch_.path().string()));
  EXPECT_FALSE(is_zip_file((scratch_ / "missing").string()));
}

TEST_F(ExtractZip, ExtractsIntoASubFolderNamedAfterTheArchive) {
  const fs::path zip = scratch_ / "in" / "orders.zip";
  fs::create_directories(zip.parent_path());
  ASSERT_TRUE(python_zip(zip,
                         {{"deflate", "a/b/c.txt", to_bytes("deep")},
                          {"stored", "top.txt", to_bytes("top")},
                          {"stored", "empty/", {}, true},
                          {"bzip2", "订单/图片.txt", text_bytes(50'000, 1)}},
                         scratch_.path()));
  ::testing::internal::CaptureStdout();
  auto answer = extract(zip, scratch_ / "out");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  // The folder entry counts among the 4 extracted.
  EXPECT_EQ(*answer, Json(clean_summary(4, 0)));
  const fs::path target = scratch_ / "out" / "orders";
  // Parent folders such as a/ and a/b/ are created for nested entries even though the archive
  // lists no entry for them.
  EXPECT_EQ(tree(target), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "empty/", "top.txt",
                                                    "订单/", "订单/图片.txt"}));
  EXPECT_EQ(read_text(target / "a/b/c.txt"), "deep");
  EXPECT_EQ(read_bytes(target / "订单/图片.txt"), text_bytes(50'000, 1));
  EXPECT_NE(printed.find("开始解压ZIP文件: " + zip.string() + "\n"), std::string::npos);
  EXPECT_NE(printed.find("ZIP文件包含 4 个条目\n"), std::string::npos);
  EXPECT_NE(printed.find(clean_summary(4, 0) + "\n"), std::string::npos);
  // Only regular files and folders come out.
  for (const auto& item : fs::recursive_directory_iterator(target)) {
    EXPECT_TRUE(item.is_regular_file() || item.is_directory()) << item.path();
    EXPECT_FALSE(item.is_symlink()) << item.path();
  }
}

TEST_F(ExtractZip, NamesTheSubFolderByTheStemOrExtractsIntoTheBase) {
  const RawEntry entry = stored_entry("x.txt", to_bytes("x"));
  struct Case {
    std::string archive;
    Json create_subdir;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"orders.zip", nullptr, "orders"}, {"a.b.zip", true, "a.b"}, {".zip", nullptr, ".zip"},
      {"noext", nullptr, "noext"},       {"plain.zip", false, ""},
  };
  for (const auto& c : cases) {
    const fs::path out = scratch_ / ("out-" + c.archive);
    auto answer = extract(archive(c.archive, {entry}), out, nullptr, c.create_subdir);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_text(out / c.folder / "x.txt"), "x") << c.archive;
  }
}

TEST_F(ExtractZip, AnEndRecordOnlyArchiveCreatesTheEmptyTarget) {
  // An archive with no entries still creates its target folder and reports 0 and 0.
  auto answer = extract(archive("empty.zip", {}), scratch_ / "out");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(clean_summary(0, 0)));
  EXPECT_TRUE(fs::is_directory(scratch_ / "out" / "empty"));
}

TEST_F(ExtractZip, OverwriteDecidesBetweenSkippingAndRewriting) {
  const fs::path zip =
      archive("a.zip", {stored_entry("f.txt", to_bytes("new")), stored_entry("d/", {}),
                        stored_entry("clash", to_bytes("x"))});
  const fs::path target = scratch_ / "out" / "a";
  write_bytes(target / "f.txt", to_bytes("old content"));
  fs::create_directories(target / "d");
  fs::create_directories(target / "clash");

  auto kept = extract(zip, scratch_ / "out");
  ASSERT_TRUE(kept) << kept.error();
  // Without overwrite all three entries are skipped: f.txt exists, d is a folder, and clash
  // already exists as a folder.
  EXPECT_EQ(*kept, Json(clean_summary(0, 3)));
  EXPECT_EQ(read_text(target / "f.txt"), "old content");

  ::testing::internal::CaptureStdout();
  auto rewritten = extract(zip, scratch_ / "out", true);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(rewritten) << rewritten.error();
  // The existing folder is skipped whatever overwrite says; a folder in a file's place fails.
  EXPECT_EQ(*rewritten, Json(error_summary(1, 1, 1)));
  EXPECT_EQ(read_text(target / "f.txt"), "new");
  EXPECT_NE(printed.find("详细错误:\n  - 文件 clash: 解压失败 - 创建文件 " +
                         (target / "clash").string() + " 失败: "),
            std::string::npos)
      << printed;
}

TEST_F(ExtractZip, EntryErrorsAreCollectedAndTheRestIsExtracted) {
  // General-purpose flag bit 0 marks the entry encrypted, so it cannot be read without a password.
  RawEntry secret = stored_entry("secret.txt", to_bytes("xxxxxxxxxxxx"), 0x0001);
  RawEntry bad_crc = stored_entry("bad.txt", to_bytes("damaged"));
  // The stored CRC no longer matches, so the mismatch appears only after the data has been
  // written.
  bad_crc.crc32 ^= 0xFFFF;
  const fs::path zip =
      archive("mixed.zip", {secret, stored_entry("ok.txt", to_bytes("ok")), bad_crc});
  ::testing::internal::CaptureStdout();
  auto answer = extract(zip, scratch_ / "out");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(error_summary(1, 0, 2)));
  const fs::path target = scratch_ / "out" / "mixed";
  EXPECT_EQ(read_text(target / "ok.txt"), "ok");
  EXPECT_FALSE(fs::exists(target / "secret.txt"));
  EXPECT_TRUE(fs::exists(target / "bad.txt"));  // the partly written file stays
  // Errors are listed in order. A read failure names the entry by its index under 条目, and a write
  // failure names the file under 文件.
  EXPECT_NE(printed.find(error_summary(1, 0, 2) +
                         "\n详细错误:\n"
                         "  - 条目 0: 读取失败 - unsupported Zip archive: Password required to "
                         "decrypt file\n"
                         "  - 文件 bad.txt: 解压失败 - 写入文件 " +
                         (target / "bad.txt").string() + " 失败: Invalid checksum\n"),
            std::string::npos)
      << printed;
}

TEST_F(ExtractZip, EntriesLargerThanTheWriteBufferComeOutWhole) {
  // Several full runs of the write buffer and a remainder, stored and compressed; a damaged one
  // keeps what was read before its check failed.
  const Bytes pictures = random_bytes(5 * 64 * 1024 + 12'345, 7);
  const Bytes notes = text_bytes(1'000'003, 8);
  RawEntry damaged = stored_entry("damaged.bin", pictures);
  damaged.crc32 ^= 1;
  const fs::path stored = archive("big.zip", {stored_entry("p.jpg", pictures), damaged});
  const fs::path deflated = scratch_ / "in" / "notes.zip";
  ASSERT_TRUE(python_zip(deflated, {{"deflate", "n.txt", notes}}, scratch_.path()));

  ::testing::internal::CaptureStdout();
  auto big = extract(stored, scratch_ / "out");
  auto text = extract(deflated, scratch_ / "out");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(big) << big.error();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*big, Json(error_summary(1, 0, 1)));
  EXPECT_EQ(read_bytes(scratch_ / "out/big/p.jpg"), pictures);
  EXPECT_EQ(read_bytes(scratch_ / "out/notes/n.txt"), notes);
  const Bytes partial = read_bytes(scratch_ / "out/big/damaged.bin");
  // The CRC is checked at the end, so the damaged copy must be a prefix of the original that is at
  // most 8 KiB short.
  EXPECT_GE(partial.size(), pictures.size() - 8 * 1024);
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), pictures.begin()));
}

TEST_F(ExtractZip, ANulByteInANameIsPrintedEscaped) {
  // The explicit length of 7 keeps the NUL inside the entry name.
  const fs::path zip = archive("nul.zip", {stored_entry(std::string("a\0b.txt", 7), to_bytes("n")),
                                           stored_entry("ok.txt", to_bytes("ok"))});
  ::testing::internal::CaptureStdout();
  auto answer = extract(zip, scratch_ / "out");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(error_summary(1, 0, 1)));
  // The printed output shows the NUL as the two characters \0, never as a raw byte.
  EXPECT_EQ(printed.find('\0'), std::string::npos);
  EXPECT_NE(printed.find("  - 文件 a\\0b.txt: 解压失败 - 创建文件 " +
                         (scratch_ / "out/nul").string() + "/a\\0b.txt 失败: "),
            std::string::npos)
      << printed;
  // The failed entry leaves nothing behind, and the next entry is still extracted.
  EXPECT_EQ(tree(scratch_ / "out/nul"), (std::vector<std::string>{"ok.txt"}));
}

TEST_F(ExtractZip, NamesThatLeaveTheTargetAreSkipped) {
  const fs::path zip = archive(
      "slip.zip",
      {stored_entry("../x.txt", to_bytes("1")), stored_entry("..\\x.txt", to_bytes("2")),
       stored_entry("C:\\x.txt", to_bytes("3")), stored_entry("/abs.txt", to_bytes("4")),
       stored_entry("sub/../../x.txt", to_bytes("5")), stored_entry("a/../b.txt", to_bytes("6"))});
  auto answer = extract(zip, scratch_ / "out" / "base");
  ASSERT_TRUE(answer) << answer.error();
  // Only "a/../b.txt" stays inside the target, as b.txt; the other five are counted as skipped,
  // not as errors, and nothing is written outside base.
  EXPECT_EQ(*answer, Json(clean_summary(1, 5)));
  EXPECT_EQ(tree(scratch_ / "out"),
            (std::vector<std::string>{"base/", "base/slip/", "base/slip/b.txt"}));
  EXPECT_EQ(read_text(scratch_ / "out/base/slip/b.txt"), "6");
}

TEST_F(ExtractZip, FailuresOfTheWholeArchive) {
  write_bytes(scratch_ / "in" / "text.zip", to_bytes("not an archive"));
  write_bytes(scratch_ / "in" / "broken.zip", to_bytes("PK\x03\x04 and nothing more"));
  write_bytes(scratch_ / "blocker", to_bytes("a file where the base folder should be"));
  const fs::path good = archive("good.zip", {stored_entry("x.txt", to_bytes("x"))});
  struct Case {
    fs::path archive;
    fs::path to;
    std::string prefix;
  };
  // In order: a missing archive, a file without the signature, a folder given as the archive, an
  // archive that passes the signature check but cannot be opened, and a base folder that a regular
  // file blocks.
  const std::vector<Case> cases = {
      {scratch_ / "in" / "missing.zip", scratch_ / "out",
       "ZIP文件不存在: " + (scratch_ / "in" / "missing.zip").string()},
      {scratch_ / "in" / "text.zip", scratch_ / "out",
       "不是有效的ZIP文件: " + (scratch_ / "in" / "text.zip").string()},
      {scratch_ / "in", scratch_ / "out", "不是有效的ZIP文件: " + (scratch_ / "in").string()},
      {scratch_ / "in" / "broken.zip", scratch_ / "out",
       "无效的ZIP文件格式: invalid Zip archive: "},
      {good, scratch_ / "blocker",
       "无法创建目录 " + (scratch_ / "blocker" / "good").string() + ": "},
  };
  for (const auto& c : cases) {
    auto answer = extract(c.archive, c.to);
    ASSERT_FALSE(answer) << c.archive;
    EXPECT_EQ(answer.error().rfind(c.prefix, 0), 0u) << answer.error();
  }
  // None of these failures creates the output folder.
  EXPECT_FALSE(fs::exists(scratch_ / "out"));
}

TEST_F(ExtractZip, AParentFolderThatCannotBeMadeEndsTheCall) {
  // "f" is extracted as a file, so "f/g/x.txt" cannot get its parent folder. That failure ends the
  // call instead of being counted, so last.txt is never written.
  const fs::path zip = archive(
      "p.zip", {stored_entry("first.txt", to_bytes("1")), stored_entry("f", to_bytes("a file")),
                stored_entry("f/g/x.txt", to_bytes("x")), stored_entry("last.txt", to_bytes("2"))});
  auto answer = extract(zip, scratch_ / "out");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("创建父目录失败: ", 0), 0u) << answer.error();
  EXPECT_EQ(read_text(scratch_ / "out/p/first.txt"), "1");  // what came before stays
  EXPECT_FALSE(fs::exists(scratch_ / "out/p/last.txt"));
}

TEST_F(ExtractZip, OptionalSwitchesMustBeBooleans) {
  // A string in place of a boolean is rejected by argument checking, and the error names the key
  // and the command.
  auto answer = extract(archive("a.zip", {}), scratch_ / "out", "yes");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("invalid args `overwrite` for command `extract_zip_file`: ", 0),
            0u)
      << answer.error();
}

}  // namespace
}  // namespace kvt
