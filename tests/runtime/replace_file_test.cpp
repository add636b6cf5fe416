// Whole-file replacement on real files: the target ends up holding exactly the new bytes, or
// stays as it was, and no staging file is left beside it either way. (That the file and its
// folder reach the disk before the call returns shows only across a power loss.)

#include "runtime/replace_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "runtime/private_folder.hpp"

namespace kvt {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, LeavesTheNewBytesOrTheOldFileAndNoStagingFile) {
  const fs::path root = fs::temp_directory_path() / ("kvt-replace-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "folder");
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the target's content beforehand; nothing: absent
    std::string bytes;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"new file", std::nullopt, "{\n  \"a\": 1\n}", true},
      {"longer file replaced by a shorter one", std::string(100000, 'x'), "{}", true},
      {"bytes kept as they are", "old", std::string("\xff\xfe\x80\0end", 7), true},
      {"empty content", "old", "", true},
  };
  for (const Case& c : cases) {
    const fs::path target = root / "folder" / "data.json";
    fs::remove(target);
    if (c.before) std::ofstream(target, std::ios::binary) << *c.before;
    EXPECT_TRUE(replace_file_synced(target, c.bytes, 0644)) << c.name;
    EXPECT_EQ(read_all(target), c.bytes) << c.name;
    EXPECT_EQ(names_in(root / "folder"), std::vector<std::string>{"data.json"}) << c.name;
  }

  // A folder where the file should be: the rename fails and the folder stays as it was.
  fs::create_directories(root / "folder" / "taken" / "inside");
  auto refused = replace_file_synced(root / "folder" / "taken", "x", 0644);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(names_in(root / "folder"), (std::vector<std::string>{"data.json", "taken"}));
  // No folder to write in at all.
  EXPECT_FALSE(replace_file_synced(root / "missing" / "data.json", "x", 0644));
  EXPECT_FALSE(fs::exists(root / "missing"));
  fs::remove_all(root);
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ReplaceFile, AKilledSaveLeavesAtMostOneStagingFileWhichTheNextSaveClears) {
  const fs::path root = fs::temp_directory_path() / ("kvt-killed-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path target = root / "accounts.json";
  std::ofstream(target) << "old";
  // What crashed saves left before staging files had one name per target, and an unrelated
  // file whose name only looks alike.
  for (const char* name : {"accounts.json.kvt-0123456789abcdef.tmp",
                           "accounts.json.kvt-fedcba9876543210.tmp", "other.json.kvt-x.tmp"}) {
    std::ofstream(root / name) << "partial";
  }
  const std::string big(30 << 20, 'a');
  for (int kill = 0; kill < 3; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) (void)replace_file_synced(target, big, 0600);
    }
    // Killed while the staging file is being written.
    while (!fs::exists(staging_path_for(target))) ::usleep(1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  EXPECT_EQ(names_in(root),
            (std::vector<std::string>{"accounts.json", "accounts.json.kvt-staging.tmp",
                                      "other.json.kvt-x.tmp"}));
  const std::string content = read_all(target);
  EXPECT_TRUE(content == "old" || content == big);
  ASSERT_TRUE(replace_file_synced(target, "new", 0600));
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"accounts.json", "other.json.kvt-x.tmp"}));
  fs::remove_all(root);
}

TEST(ReplaceFile, TheFileGetsTheModeOrTheReplacedFilesStricterOne) {
  const fs::path root = fs::temp_directory_path() / ("kvt-modes-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path target = root / "accounts.json";
  struct Case {
    const char* name;
    std::optional<mode_t> before;  // nothing: no file yet
    mode_t after;
  };
  const std::vector<Case> cases = {
      {"new file", std::nullopt, 0600},
      {"readable by all", 0644, 0600},
      {"already private", 0600, 0600},
      {"stricter still", 0400, 0400},
  };
  for (const Case& c : cases) {
    fs::remove(target);
    if (c.before) {
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), *c.before);
    }
    // A staging file a crash left readable by all is no way around the mode.
    std::ofstream(staging_path_for(target)) << "partial";
    ::chmod(staging_path_for(target).c_str(), 0666);
    ASSERT_TRUE(replace_file_synced(target, "{}", 0600)) << c.name;
    EXPECT_EQ(mode_of(target), c.after) << c.name;
  }
  fs::remove_all(root);
}

TEST(PrivateFolders, MissingFoldersAreCreatedForTheUserAloneAndExistingOnesKeepTheirMode) {
  const fs::path root = fs::temp_directory_path() / ("kvt-private-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "shared");
  ::chmod((root / "shared").c_str(), 0755);
  const mode_t old_mask = ::umask(0);  // even a permissive umask gives 0700
  ASSERT_TRUE(create_private_folders(root / "shared" / "app" / "kvt_data"));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(root / "shared"), 0755u);
  EXPECT_EQ(mode_of(root / "shared" / "app"), 0700u);
  EXPECT_EQ(mode_of(root / "shared" / "app" / "kvt_data"), 0700u);
  EXPECT_TRUE(create_private_folders(root / "shared" / "app"));
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(create_private_folders(root / "file"));
  EXPECT_FALSE(create_private_folders(root / "file" / "below"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace kvt
