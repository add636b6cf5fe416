/*
 * Tests delete_file_safe and open_file_in_directory against a scratch folder whose "home"
 * subfolder is made HOME, with an "outside" folder beside it that must never be touched. The
 * delete tests pass paths inside and outside the profile folder, some through symlinks, dot
 * components or backslashes, and check which are removed and which are refused with the original
 * path appended to the message. The open tests point DBUS_SESSION_BUS_ADDRESS at a socket that
 * never exists, so the command has to start whatever xdg-open it finds on PATH; a shell script
 * placed there records its arguments to a file. A parameterised suite rewrites that script to
 * check how its exit status, its error output and a still-running opener map onto the command's
 * answer.
 */
#include "shell/file_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kvt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Parent folders are created first so callers can name nested files; the temporary ofstream is
// closed at the end of the statement, so the file is complete once this returns.
void write_file(const fs::path& p, std::string_view text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A missing or unreadable file yields an empty string, because the stream reads nothing;
// wait_for_record relies on that after its wait runs out.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A scratch folder holding a fake profile folder "home" and a folder "outside" beside it;
// HOME points at the fake profile for the test's duration.
class ScratchHome : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name so separate runs and separate tests
  // never share a folder; remove_all clears anything left by an earlier run that ended early.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kvt-home-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    fs::create_directories(home_);
    fs::create_directories(outside_);
    // HOME is switched only after both folders exist, so the code under test always resolves the
    // profile folder to a real directory.
    if (const char* old = std::getenv("HOME")) saved_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
  }
  // HOME is restored before the folder is removed, so the variable never names a deleted
  // directory.
  void TearDown() override {
    ::setenv("HOME", saved_home_.c_str(), 1);
    fs::remove_all(root_);
  }
  fs::path root_, home_, outside_;
  std::string saved_home_;
};

using DeleteFileSafe = ScratchHome;

// A successful delete answers Json(true), not null.
TEST_F(DeleteFileSafe, DeletesAFileUnderTheProfileFolder) {
  write_file(home_ / "dl" / "a.zip");
  auto answer = delete_file_safe((home_ / "dl" / "a.zip").string());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(true));
  EXPECT_FALSE(fs::exists(home_ / "dl" / "a.zip"));
}

// After the home prefix this reads dl, ., x, .., b.zip: the "." is dropped and "x" cancels against
// "..", leaving dl/b.zip; x never exists, so the ".." has to be resolved from the path text.
TEST_F(DeleteFileSafe, AcceptsBackslashesAndDotComponents) {
  write_file(home_ / "dl" / "b.zip");
  const std::string path = home_.string() + "\\dl\\.\\x\\..\\b.zip";
  auto answer = delete_file_safe(path);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(fs::exists(home_ / "dl" / "b.zip"));
}

// A missing file inside the profile folder answers true, while the same name outside is refused;
// the symlink case shows links are resolved before the containment check, and homeX shows
// containment is judged by whole components, not by a string prefix.
TEST_F(DeleteFileSafe, RefusalsAndNothingToDelete) {
  write_file(outside_ / "keep.txt");
  fs::create_directories(home_ / "folder");
  fs::create_symlink(outside_, home_ / "link-out");
  write_file(root_ / "homeX" / "f.txt");  // a sibling whose name only starts like the profile's

  // Every refusal uses this prefix followed by the path exactly as passed, so the expected error
  // is built per case as prefix plus c.path.
  const std::string refused = "只能删除用户目录下的文件: ";
  struct Case {
    std::string path;
    std::optional<std::string> error;  // nothing: answers true
  };
  const std::vector<Case> cases = {
      {(home_ / "missing.zip").string(), std::nullopt},
      {(outside_ / "missing.zip").string(), refused},
      {(home_ / ".." / "outside" / "keep.txt").string(), refused},
      {(home_ / "link-out" / "keep.txt").string(), refused},
      {(home_ / "folder").string(), "路径不是文件: "},
      {"relative/a.zip", refused},
      {"/../" + home_.string(), refused},
      {(root_ / "homeX" / "f.txt").string(), refused},
  };
  // ASSERT inside the loop stops at the first case that answers the wrong way, with the offending
  // path in the message.
  for (const Case& c : cases) {
    auto answer = delete_file_safe(c.path);
    if (c.error) {
      ASSERT_FALSE(answer) << c.path;
      EXPECT_EQ(answer.error(), *c.error + c.path);
    } else {
      ASSERT_TRUE(answer) << c.path << ": " << answer.error();
      EXPECT_EQ(*answer, Json(true));
    }
  }
  // The refusals must not have deleted anything on the way: the outside file, the folder and the
  // look-alike sibling all survive.
  EXPECT_TRUE(fs::exists(outside_ / "keep.txt"));
  EXPECT_TRUE(fs::exists(home_ / "folder"));
  EXPECT_TRUE(fs::exists(root_ / "homeX" / "f.txt"));
}

// open_file_in_directory with no file manager on the session bus: the second way starts
// xdg-open, here a stand-in on PATH that records its arguments.
class OpenFileInDirectory : public ScratchHome {
 protected:
  // The script prints each argument on its own line into a .tmp file and then renames it, so
  // wait_for_record never reads a half-written record; PATH is saved here but each test prepends
  // bin_ itself, letting one test search a PATH with nothing on it.
  void SetUp() override {
    ScratchHome::SetUp();
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    record_ = root_ / "xdg-open.args";
    std::ofstream(bin_ / "xdg-open")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record_.string()
        << ".tmp && mv " << record_.string() << ".tmp " << record_.string() << "\n";
    // owner_all includes the execute bit, which the script needs to be started from PATH.
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    saved_path_ = std::getenv("PATH");
    saved_bus_ =
        std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_.c_str(), 1);
    ScratchHome::TearDown();
  }
  // Polls every 20 ms for at most 300 rounds, about six seconds, then reads whatever is there, an
  // empty string if the script never ran.
  std::string wait_for_record() {
    for (int i = 0; i < 300 && !fs::exists(record_); ++i) std::this_thread::sleep_for(20ms);
    return read_file(record_);
  }
  fs::path bin_, record_;
  std::string saved_path_, saved_bus_;
};

TEST_F(OpenFileInDirectory, MissingPathIsRejected) {
  auto answer = open_file_in_directory((home_ / "nope.zip").string());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "文件不存在: " + (home_ / "nope.zip").string());
}

// The file name holds a space and single quotes to check the folder reaches the opener as one
// untouched argument rather than through a shell.
TEST_F(OpenFileInDirectory, FallsBackToOpeningTheContainingFolder) {
  write_file(home_ / "dl" / "with space 'q'.zip");
  ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  auto answer = open_file_in_directory((home_ / "dl" / "with space 'q'.zip").string());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  // One argument, the canonical folder, whatever characters it holds.
  EXPECT_EQ(wait_for_record(), fs::canonical(home_ / "dl").string() + "\n");
}

// root_/empty is never created, so no xdg-open can be found; only the message prefix is fixed
// because the rest depends on how starting failed.
TEST_F(OpenFileInDirectory, FailsWhenNoWayCanBeStarted) {
  write_file(home_ / "a.zip");
  ::setenv("PATH", (root_ / "empty").c_str(), 1);
  auto answer = open_file_in_directory((home_ / "a.zip").string());
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("执行命令失败: ")) << answer.error();
}

// One opener behaviour and the answer it should produce; name also becomes the test's suffix
// through the instantiation's naming lambda.
struct OpenerOutcome {
  const char* name;
  const char* script;  // the stand-in opener's body; $1 is the folder
  bool opened;
  const char* error;  // after "执行命令失败: ", with {folder} for the folder
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const OpenerOutcome& c, std::ostream* os) {
  *os << c.name;
}

class OpenerOutcomes : public OpenFileInDirectory,
                       public ::testing::WithParamInterface<OpenerOutcome> {};

// The opener's exit tells whether it found a way to open the folder; one still running after a
// while has found one.
TEST_P(OpenerOutcomes, AnswerFollowsTheOpenersExit) {
  // Truncating the existing script keeps the execute permission set in SetUp, since the file is
  // rewritten rather than recreated.
  const OpenerOutcome& c = GetParam();
  std::ofstream(bin_ / "xdg-open", std::ios::trunc) << "#!/bin/sh\n" << c.script << "\n";
  ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  write_file(home_ / "dl" / "a.zip");
  const auto started = std::chrono::steady_clock::now();
  auto answer = open_file_in_directory((home_ / "dl" / "a.zip").string());
  const auto took = std::chrono::steady_clock::now() - started;
  if (c.opened) {
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
  } else {
    ASSERT_FALSE(answer);
    std::string error = c.error;
    const std::string folder = fs::canonical(home_ / "dl").string();
    // 8 is the length of "{folder}"; the placeholder is replaced by the canonical folder, the form
    // the command passes to the opener.
    if (auto at = error.find("{folder}"); at != std::string::npos) error.replace(at, 8, folder);
    EXPECT_EQ(answer.error(), "执行命令失败: " + error);
  }
  // The bound catches an answer that waits for the opener indefinitely; the handler_still_running
  // script sleeps 8 s, so the command must not wait for the script to finish.
  EXPECT_LT(took, 15s);
}

// googletest accepts only letters, digits and underscores in parameter names, hence the
// underscored name fields.
INSTANTIATE_TEST_SUITE_P(
    OpenFileInDirectory, OpenerOutcomes,
    ::testing::Values(
        OpenerOutcome{"no_method_available",
                      "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3", false,
                      "xdg-open: no method available for opening '{folder}'"},
        OpenerOutcome{"silent_failure", "exit 4", false, "exited with status 4"},
        OpenerOutcome{"opened", "exit 0", true, ""},
        // A handler in the foreground that keeps the error pipe open.
        OpenerOutcome{"handler_still_running", "exec sleep 8", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the prefix is checked; the name is echoed as given, including non-ASCII text.
TEST(Greet, GreetsByName) {
  EXPECT_TRUE(greet("云").starts_with("Hello, 云! "));
}

}  // namespace
}  // namespace kvt
