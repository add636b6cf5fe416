// Whole-file replacement on real files: the target ends up holding exactly the new bytes, or
// stays as it was, and no staging file is left beside it either way. (That the file and its
// folder reach the disk before the call returns shows only across a power loss.)

#include "runtime/replace_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
    EXPECT_TRUE(replace_file_synced(target, c.bytes)) << c.name;
    EXPECT_EQ(read_all(target), c.bytes) << c.name;
    EXPECT_EQ(names_in(root / "folder"), std::vector<std::string>{"data.json"}) << c.name;
  }

  // A folder where the file should be: the rename fails and the folder stays as it was.
  fs::create_directories(root / "folder" / "taken" / "inside");
  auto refused = replace_file_synced(root / "folder" / "taken", "x");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(names_in(root / "folder"), (std::vector<std::string>{"data.json", "taken"}));
  // No folder to write in at all.
  EXPECT_FALSE(replace_file_synced(root / "missing" / "data.json", "x"));
  EXPECT_FALSE(fs::exists(root / "missing"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace kvt
