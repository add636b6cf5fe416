// Page calls through the channel: the gate in front of framework commands, the dispatcher for
// the application's own, and the fs and deep-link plugins on real files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "app/command_table.hpp"
#include "config/app_context.hpp"
#include "downloads/download_state.hpp"
#include "fake_windows.hpp"
#include "framework/plugins/command_channel.hpp"
#include "framework/plugins/core_commands.hpp"
#include "framework/plugins/deep_link_plugin.hpp"
#include "framework/plugins/dialog_plugin.hpp"
#include "framework/plugins/fs_plugin.hpp"
#include "framework/plugins/opener_plugin.hpp"
#include "framework/plugins/shell_plugin.hpp"

namespace tl {
// Answers print as their value or their failure text.
inline void PrintTo(const expected<kvt::Json, std::string>& answer, std::ostream* os) {
  *os << (answer ? answer->dump() : "failure: " + answer.error());
}
}  // namespace tl

namespace kvt {
namespace {

namespace fs = std::filesystem;

// Each test gets a private temp folder with a "data" subfolder, a plugin table filled by every
// registrar, and a PluginEnv over a fake windowed app. Only "main" exists until a test adds more
// windows, and opened URIs are recorded rather than launched.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name; remove_all clears anything an
    // earlier run of the same test left.
    root_ = fs::temp_directory_path() /
            ("kvt-channel-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    context_ = *build_app_context();
    // The framework commands go into plugins_, the application's own into commands_, and every
    // channel receives both tables.
    for (auto add : {add_opener_plugin, add_shell_plugin, add_deep_link_plugin, add_fs_plugin,
                     add_dialog_plugin, add_core_commands}) {
      add(plugins_);
    }
    // The data folder is root_/data, which AppData resolves to in PathsAndDeepLinks. The launch
    // arguments hold only the executable, so get_current finds no link until a test replaces
    // launch_args.
    env_ = std::make_unique<PluginEnv>(PluginEnv{
        app_, app_.fake_windows(), context_, root_ / "data", "/opt/kvt/kvt", {"/opt/kvt/kvt"}});
    // An empty Status is success; opened_ keeps the accepted URIs in call order.
    env_->open_uri = [this](const std::string& uri) -> Status {
      opened_.push_back(uri);
      return {};
    };
    env_->emit_to = [](std::string_view, std::string_view, const Json&) {};
    // "main" is the default caller; "float" passes the grant even when it is never added.
    app_.fake_windows().add("main");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs one call as the page of `window` would send it and waits for the answer.
  Result<Json> call(const std::string& cmd, Json args, std::string window = "main",
                    bool local = true) {
    // The reply callback shares ownership of the promise. A late reply after the wait has given up
    // therefore still sets a live promise.
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    // The task runs on the app's main thread. The command name, arguments and window are copied or
    // moved in, so they outlive this frame.
    app_.run_on_main([&, answer, cmd, args = std::move(args), window = std::move(window)] {
      CommandChannel channel{commands_, plugins_, *env_};
      // local false marks the caller as a remote page.
      route_page_call(channel, PageCall{cmd, args, window, local, [answer](Result<Json> value) {
                                          answer->set_value(std::move(value));
                                        }});
    });
    // A reply that never comes becomes the failure "no answer", so the test does not hang.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return fail("no answer");
    }
    return future.get();
  }

  // Posts one message as a page's bridge would (JSON text) and waits for the answer; the ready
  // message answers "ready".
  Result<Json> post(const std::string& text) {
    // read_page_message parses the bridge text, and a parse error becomes the failure. A ready
    // message answers "ready" without reaching the channel. A call goes through call() from "main"
    // as a local page.
    auto message = read_page_message(std::string_view(text));
    if (!message) return fail(message.error());
    if (std::holds_alternative<ReadyMessage>(*message)) return Json("ready");
    // The message is taken as a CallMessage and split into its command name and arguments.
    auto& [cmd, args] = std::get<CallMessage>(*message);
    return call(cmd, args);
  }

  fs::path root_;
  AppContext context_;
  CommandTable commands_ = build_command_table();
  PluginTable plugins_;
  testing::WindowedFakeApp app_;
  std::unique_ptr<PluginEnv> env_;
  std::vector<std::string> opened_;
};

TEST_F(Channel, NamesThatAreNeitherAreNotFound) {
  // Names must match exactly. A capital letter, a trailing space, the empty name, an unknown
  // plugin and an unregistered command of a known plugin all give "Command <name> not found",
  // never a gate refusal.
  for (std::string name : {"Greet", "greet ", "", "plugin:nothing|here", "plugin:dialog|save"}) {
    EXPECT_EQ(call(name, Json::object()), fail("Command " + name + " not found")) << name;
  }
}

TEST_F(Channel, OwnCommandsAreNotGated) {
  // The application's own command answers even for the ungranted window "other" from a remote
  // page.
  EXPECT_EQ(call("greet", {{"name", "a"}}, "other", false),
            Json("Hello, a! You've been greeted from the native side!"));
}

// "main" and "float" are granted, and "other" is refused with its label quoted. A remote page is
// refused even on "main". The empty log shows the refused hide never reached a window.
TEST_F(Channel, FrameworkCommandsNeedAGrantedWindowAndTheLocalPage) {
  EXPECT_EQ(call("plugin:app|version", Json::object()), Json("0.1.0"));
  EXPECT_EQ(call("plugin:app|version", Json::object(), "float"), Json("0.1.0"));
  auto other = call("plugin:app|version", Json::object(), "other");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "plugin:app|version not allowed on window \"other\"");
  auto remote = call("plugin:window|hide", Json::object(), "main", false);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "plugin:window|hide not allowed for a remote origin");
  EXPECT_TRUE(app_.log.take().empty());
}

TEST_F(Channel, FsStaysInsideTheScopePaths) {
  const Json dir = {{"path", "kvt_data"}, {"baseDir", "AppData"}};
  const Json accounts = {{"path", "kvt_data/accounts.json"}, {"baseDir", "AppData"}};
  EXPECT_EQ(call("plugin:fs|exists", dir), Json(false));
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", "kvt_data"}, {"baseDir", "AppData"}}), Json(nullptr));
  Json write = accounts;
  write["contents"] = "{\n  \"a\": 1\n}";
  EXPECT_EQ(call("plugin:fs|write_text_file", write), Json(nullptr));
  EXPECT_EQ(call("plugin:fs|read_text_file", accounts), Json("{\n  \"a\": 1\n}"));
  // A shorter text replaces the file whole and leaves nothing else in the folder.
  write["contents"] = "{}";
  EXPECT_EQ(call("plugin:fs|write_text_file", write), Json(nullptr));
  EXPECT_EQ(call("plugin:fs|read_text_file", accounts), Json("{}"));
  // After the shorter write, kvt_data holds a single entry, so no second file is left beside
  // accounts.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "data/kvt_data"),
                          std::filesystem::directory_iterator()),
            1);
  // An absolute path in scope needs no baseDir. The file is absent, so the answer is false rather
  // than a refusal.
  const Json absolute = {{"path", (root_ / "data/kvt_data/download_config.json").string()}};
  EXPECT_EQ(call("plugin:fs|exists", absolute), Json(false));

  std::ofstream(root_ / "data/kvt_data/other.json") << "secret";
  std::ofstream(root_ / "outside.txt") << "secret";
  // In order, the refused paths are: an unlisted name in the folder, a ".." path resolving to it,
  // a climb above AppData, an absolute path outside, and a relative path with no base folder. Both
  // files exist, so each refusal comes from the scope check.
  const std::vector<Json> refused = {
      {{"path", "kvt_data/other.json"}, {"baseDir", "AppData"}},
      {{"path", "kvt_data/x/../other.json"}, {"baseDir", "AppData"}},
      {{"path", "../outside.txt"}, {"baseDir", "AppData"}},
      {{"path", (root_ / "outside.txt").string()}},
      {{"path", "kvt_data/accounts.json"}},  // relative without a base folder
  };
  for (const auto& args : refused) {
    auto read = call("plugin:fs|read_text_file", args);
    ASSERT_FALSE(read) << args.dump();
    EXPECT_TRUE(read.error().starts_with("plugin:fs|read_text_file not allowed: path "))
        << read.error();
  }
  // The dated copy of a damaged file is written beside it; nothing reaches past the folder.
  const Json kept = {{"path", "kvt_data/accounts.damaged-2026-12-16T11-13-25-123Z.json"},
                     {"baseDir", "AppData"},
                     {"contents", "{broken"}};
  EXPECT_EQ(call("plugin:fs|write_text_file", kept), Json(nullptr));
  EXPECT_EQ(call("plugin:fs|read_text_file", kept), Json("{broken"));
  // A slash after "damaged-" puts the copy in a subfolder, and that is refused.
  auto nested = call(
      "plugin:fs|write_text_file",
      {{"path", "kvt_data/accounts.damaged-x/y.json"}, {"baseDir", "AppData"}, {"contents", "x"}});
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().starts_with("plugin:fs|write_text_file not allowed: path "));
  // An unknown base folder gets its own message, not the scope one.
  auto bad_base = call("plugin:fs|exists", {{"path", "a"}, {"baseDir", "Home"}});
  EXPECT_EQ(bad_base, fail("unknown base directory: \"Home\""));
}

TEST_F(Channel, TextReadsRefuseBytesThatAreNotUtf8AndCopiesKeepEveryByte) {
  fs::create_directories(root_ / "data/kvt_data");
  const fs::path file = root_ / "data/kvt_data/accounts.json";
  // lay writes in binary with truncation, so the file holds exactly the case bytes, including NUL,
  // and nothing from the previous case.
  const auto lay = [&](std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto on_disk = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  const Json accounts = {{"path", "kvt_data/accounts.json"}, {"baseDir", "AppData"}};
  struct Case {
    std::string bytes;
    std::optional<std::size_t> bad_at;  // nothing: the text reads as it is
  };
  using namespace std::string_literals;
  // bad_at is the offset of the first byte that breaks UTF-8. `{"nick": "` is 10 bytes, so a bad
  // byte right after it sits at 10, and a lead byte missing its continuation is also reported at
  // 10. In "a\0\xff" the NUL is valid text, so the failure is at byte 2. An empty file reads as an
  // empty string.
  const std::vector<Case> cases = {
      {"\xff\xfe\x80", 0},
      {"{\"nick\": \"\xff\xfe\x80\"}", 10},
      {"{\"nick\": \"\xe5\xb0\"}", 10},  // a character cut short
      {"\xc0\xaf", 0},                   // an overlong form of "/"
      {"\xed\xa0\x80", 0},               // a UTF-16 surrogate
      {"{\"nick\": \"小店\"}", std::nullopt},
      {"a\0b"s, std::nullopt},
      {"a\0\xff"s, 2},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    lay(c.bytes);
    auto read = call("plugin:fs|read_text_file", accounts);
    // Text that is valid UTF-8 comes back unchanged as a JSON string.
    if (!c.bad_at) {
      EXPECT_EQ(read, Json(c.bytes));
      continue;
    }
    // The failure gives the absolute file path and the offset of the bad byte.
    EXPECT_EQ(read, fail("failed to read file at path: " + file.string() +
                         " with error: the file is not UTF-8 text (byte " +
                         std::to_string(*c.bad_at) + ")"));
    // copy_file moves bytes without checking them as text. A file that will not read can still be
    // set aside under a damaged name, with every byte kept in both the copy and the original.
    const std::string kept = "kvt_data/accounts.damaged-2026-12-16T11-13-25-123Z.json";
    EXPECT_EQ(
        call("plugin:fs|copy_file",
             {{"fromPath", "kvt_data/accounts.json"}, {"toPath", kept}, {"baseDir", "AppData"}}),
        Json(nullptr));
    EXPECT_EQ(on_disk(root_ / "data" / kept), c.bytes);
    EXPECT_EQ(on_disk(file), c.bytes);
  }
  // Both ends of a copy stay inside the scope paths.
  std::ofstream(root_ / "outside.txt") << "secret";
  // Each refusal names the out-of-scope end as an absolute path. In the first case that is the
  // source climbing out of AppData; in the second it is the destination a.json, which sits in
  // kvt_data but is not in scope.
  const std::vector<std::pair<Json, std::string>> refused = {
      {{{"fromPath", "../outside.txt"},
        {"toPath", "kvt_data/accounts.json"},
        {"baseDir", "AppData"}},
       (root_ / "outside.txt").string()},
      {{{"fromPath", "kvt_data/accounts.json"},
        {"toPath", "kvt_data/a.json"},
        {"baseDir", "AppData"}},
       (root_ / "data/kvt_data/a.json").string()},
  };
  for (const auto& [args, path] : refused) {
    EXPECT_EQ(call("plugin:fs|copy_file", args), fail("plugin:fs|copy_file not allowed: path " +
                                                      path + " is outside the allowed scope"))
        << args.dump();
  }
  // A copy without toPath fails. a.json was never created, and accounts.json still holds the last
  // case, the empty file.
  EXPECT_FALSE(call("plugin:fs|copy_file", {{"fromPath", "kvt_data/accounts.json"}}));
  EXPECT_FALSE(fs::exists(root_ / "data/kvt_data/a.json"));
  EXPECT_EQ(on_disk(file), "");
}

TEST_F(Channel, AReadThatFailsIsAnErrorAndLeavesTheTargetAsItWas) {
  const fs::path folder = root_ / "data/kvt_data";
  fs::create_directories(folder);
  std::ofstream(folder / "accounts.json") << "{\"kept\": true}";
  const auto on_disk = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  // The expected failure carries the system's "Is a directory" text for the given path.
  const auto is_a_folder = [](const fs::path& path) {
    return fail("failed to read file at path: " + path.string() + " with error: Is a directory");
  };
  // The data folder itself is in scope: copying it onto a file reads nothing.
  EXPECT_EQ(call("plugin:fs|copy_file", {{"fromPath", "kvt_data"},
                                         {"toPath", "kvt_data/accounts.json"},
                                         {"baseDir", "AppData"}}),
            is_a_folder(folder));
  // The failed copy left the target's contents untouched.
  EXPECT_EQ(on_disk(folder / "accounts.json"), "{\"kept\": true}");

  // A folder now stands where the config file should be.
  fs::create_directories(folder / "download_config.json");
  const std::string kept = "kvt_data/download_config.damaged-2026-12-16T11-13-25-123Z.json";
  EXPECT_EQ(call("plugin:fs|copy_file", {{"fromPath", "kvt_data/download_config.json"},
                                         {"toPath", kept},
                                         {"baseDir", "AppData"}}),
            is_a_folder(folder / "download_config.json"));
  // The read failed before any destination existed, so no empty damaged copy is left.
  EXPECT_FALSE(fs::exists(root_ / "data" / kept));
  EXPECT_EQ(call("plugin:fs|read_text_file",
                 {{"path", "kvt_data/download_config.json"}, {"baseDir", "AppData"}}),
            is_a_folder(folder / "download_config.json"));
}

TEST_F(Channel, TheDataFolderAndFilesAreTheUsersAlone) {
  const auto mode_of = [](const fs::path& path) {
    // Masking with perms::all keeps only the rwx bits, so special bits cannot affect the
    // comparison.
    return fs::status(path).permissions() & fs::perms::all;
  };
  const fs::path folder = root_ / "data/kvt_data";
  // Both recursive and plain mkdir create the folder as owner-only rwx, that is 0700.
  EXPECT_EQ(
      call("plugin:fs|mkdir", {{"path", "kvt_data"}, {"baseDir", "AppData"}, {"recursive", true}}),
      Json(nullptr));
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
  fs::remove(folder);
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", "kvt_data"}, {"baseDir", "AppData"}}), Json(nullptr));
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
  // mkdir on an existing folder still succeeds.
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", "kvt_data"}, {"baseDir", "AppData"}}), Json(nullptr));

  // Files are owner read and write only, that is 0600.
  const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
  Json write = {{"path", "kvt_data/accounts.json"}, {"baseDir", "AppData"}, {"contents", "{}"}};
  EXPECT_EQ(call("plugin:fs|write_text_file", write), Json(nullptr));
  EXPECT_EQ(mode_of(folder / "accounts.json"), owner_rw);
  // A file an earlier save left readable by all becomes private with the next save.
  fs::permissions(folder / "accounts.json",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(call("plugin:fs|write_text_file", write), Json(nullptr));
  EXPECT_EQ(mode_of(folder / "accounts.json"), owner_rw);
  // The damaged copy also comes out 0600.
  const std::string kept = "kvt_data/accounts.damaged-2026-12-16T11-13-25-123Z.json";
  EXPECT_EQ(
      call("plugin:fs|copy_file",
           {{"fromPath", "kvt_data/accounts.json"}, {"toPath", kept}, {"baseDir", "AppData"}}),
      Json(nullptr));
  EXPECT_EQ(mode_of(root_ / "data" / kept), owner_rw);
}

TEST_F(Channel, WritesReplaceTheFileWholeAndLeaveNoStagingFile) {
  const Json config = {{"path", "kvt_data/download_config.json"}, {"baseDir", "AppData"}};
  const fs::path folder = root_ / "data/kvt_data";
  Json write = config;
  write["contents"] = "x";
  // Without its folder the write fails and leaves nothing behind.
  auto missing = call("plugin:fs|write_text_file", write);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("failed to write file at path: ")) << missing.error();
  EXPECT_FALSE(fs::exists(folder));

  fs::create_directories(folder);
  // The loop writes 1048576 bytes, then 3 bytes. Each time the file size must equal the latest
  // contents, so the shorter write truncates, and the folder must hold one entry, so no staging
  // file is left.
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{3}}) {
    write["contents"] = std::string(size, 'a');
    EXPECT_EQ(call("plugin:fs|write_text_file", write), Json(nullptr));
    EXPECT_EQ(fs::file_size(folder / "download_config.json"), size);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

TEST_F(Channel, OpenerAcceptsOnlyWebMailAndPhoneUrls) {
  for (std::string url : {"https://example.com/x", "http://a", "mailto:a@b", "tel:123"}) {
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}), Json(nullptr)) << url;
  }
  for (std::string url : {"file:///etc/passwd", "velmor-58173620://x", "javascript:alert(1)"}) {
    auto refused = call("plugin:opener|open_url", {{"url", url}});
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(),
              "plugin:opener|open_url not allowed: url " + url + " is outside the allowed scope");
  }
  EXPECT_FALSE(call("plugin:shell|open", {{"path", "/etc/passwd"}}));
  EXPECT_EQ(call("plugin:shell|open", {{"path", "https://example.com"}}), Json(nullptr));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.com/x", "http://a", "mailto:a@b",
                                               "tel:123", "https://example.com"}));
}

TEST_F(Channel, WindowCommandsTargetTheLabelOrTheCaller) {
  app_.fake_windows().add("float").visible = false;
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "float"}}), Json(false));
  EXPECT_EQ(call("plugin:window|is_visible", Json::object()), Json(true));
  EXPECT_EQ(call("plugin:window|set_position", {{"label", "float"}, {"x", 5}, {"y", 6}}),
            Json(nullptr));
  EXPECT_EQ(call("plugin:window|hide", {{"label", "nope"}}), fail("window not found"));
  EXPECT_EQ(call("plugin:window|get_all_windows", Json::object()), Json({"float", "main"}));
  EXPECT_EQ(app_.log.take(), (std::vector<std::string>{"float set_position 5,6"}));
  const Json options = {{"options", {{"label", "main"}}}};
  EXPECT_FALSE(call("plugin:webview|create_webview_window", options));
}

// Each message must fail with an answer that begins with the listed text. The top level must be a
// JSON object, ready must be a boolean, cmd a string, and args an object or null. Each command
// names the argument whose type or range is wrong.
TEST_F(Channel, MalformedMessagesAreAnsweredWithTheMemberNamed) {
  app_.fake_windows().add("float");
  struct Case {
    std::string message;
    std::string error;  // what the answer begins with
  };
  // Each case completes this prefix with an args value and the closing brace.
  const std::string create = R"({"cmd":"plugin:webview|create_webview_window","args":)";
  // create_webview_window reports errors under `options`, then names the nested member.
  const std::string options = "invalid args `options` for command `create_webview_window`: ";
  // ready false is not a ready message, so the object is read as a call and fails for lack of cmd.
  // Numbers beyond i32 are refused whether written as 1e300, -1e10 or a 30-digit integer.
  const std::vector<Case> cases = {
      {"[1,2]", "a call is an object {cmd, args}"},
      {"\"text\"", "a call is an object {cmd, args}"},
      {"null", "a call is an object {cmd, args}"},
      {"{not json", "a message is JSON text"},
      {R"({"ready":"yes"})",
       "invalid message member `ready`: invalid type: string \"yes\", "
       "expected a boolean"},
      {R"({"ready":1})", "invalid message member `ready`: invalid type: integer `1`"},
      {R"({"ready":false})", "a call needs a command name `cmd`"},
      {"{}", "a call needs a command name `cmd`"},
      {R"({"cmd":5})", "invalid message member `cmd`: invalid type: integer `5`"},
      {R"({"cmd":["greet"]})", "invalid message member `cmd`: invalid type: sequence"},
      {R"({"cmd":"plugin:window|show","args":[1]})",
       "invalid message member `args`: invalid type: sequence, expected a map"},
      {R"({"cmd":"plugin:app|version","args":"a"})",
       "invalid message member `args`: invalid type: string"},
      {R"({"cmd":"greet","args":{"name":5}})",
       "invalid args `name` for command `greet`: invalid type: integer `5`"},
      {create + "{}}", options + "invalid type: null, expected a map"},
      {create + R"({"options":[1]}})", options + "invalid type: sequence, expected a map"},
      {create + R"({"options":{"label":5}}})", options + "a window needs a label"},
      {create + R"({"options":{"label":"w","url":5}}})",
       options + "`url`: invalid type: integer `5`, expected a string"},
      {create + R"({"options":{"label":"w","title":{}}}})",
       options + "`title`: invalid type: map, expected a string"},
      {create + R"({"options":{"label":"w","width":"800"}}})",
       options + "`width`: invalid type: string \"800\", expected i32"},
      {create + R"({"options":{"label":"w","height":1e300}}})",
       options + "`height`: invalid value: 1e+300, expected i32"},
      {create + R"({"options":{"label":"w","x":123456789012345678901234567890}}})",
       options + "`x`: invalid value: "},
      {create + R"({"options":{"label":"w","minimizable":"no"}}})",
       options + "`minimizable`: invalid type: string \"no\", expected a boolean"},
      {R"({"cmd":"plugin:window|set_position","args":{"x":1e300,"y":0}})",
       "invalid args `x` for command `set_position`: invalid value: 1e+300, expected i32"},
      {R"({"cmd":"plugin:window|set_size","args":{"width":-1e10,"height":5}})",
       "invalid args `width` for command `set_size`: invalid value: "},
      {R"({"cmd":"plugin:window|set_size","args":{"height":5}})",
       "invalid args `width` for command `set_size`: command set_size missing required key width"},
      {R"({"cmd":"plugin:window|show","args":{"label":["float"]}})",
       "invalid args `label` for command `show`: invalid type: sequence, expected a string"},
      {R"({"cmd":"plugin:window|set_always_on_top","args":{"value":"true"}})",
       "invalid args `value` for command `set_always_on_top`: invalid type: string"},
      {R"({"cmd":"plugin:fs|exists","args":{"path":7}})", "invalid args `path`: expected a string"},
      {R"({"cmd":"plugin:fs|mkdir","args":{"path":"kvt_data","baseDir":"AppData","recursive":1}})",
       "invalid args `recursive` for command `mkdir`: invalid type: integer `1`"},
      {R"({"cmd":"plugin:dialog|open","args":{"directory":"yes"}})",
       "invalid args `directory` for command `open`: invalid type: string"},
      {R"({"cmd":"plugin:dialog|open","args":{"defaultPath":3}})",
       "invalid args `defaultPath` for command `open`: invalid type: integer `3`"},
      {R"({"cmd":"plugin:dialog|ask","args":{"message":"m","title":false}})",
       "invalid args `title` for command `ask`: invalid type: boolean `false`"},
      {R"({"cmd":"plugin:dialog|message","args":{"message":"m","kind":[]}})",
       "invalid args `kind` for command `message`: invalid type: sequence"},
      {R"({"cmd":"plugin:event|emit","args":{"event":{}}})",
       "invalid args `event` for command `emit`: invalid type: map"},
  };
  // The streamed dump is evaluated only when the assertion fails, that is, when answer holds a
  // value.
  for (const Case& c : cases) {
    auto answer = post(c.message);
    ASSERT_FALSE(answer) << c.message << " answered " << answer->dump();
    EXPECT_TRUE(answer.error().starts_with(c.error)) << c.message << "\n  " << answer.error();
  }
  // No window was created and none logged an action, so each rejection stopped the command before
  // it acted.
  EXPECT_TRUE(app_.fake_windows().created.empty());
  EXPECT_TRUE(app_.log.take().empty());

  // Null and absent members take their defaults; the channel still answers afterwards.
  EXPECT_EQ(post(R"({"ready":true})"), Json("ready"));
  // A null args counts as empty, and a null label means the caller window.
  EXPECT_EQ(post(R"({"cmd":"plugin:app|version","args":null})"), Json("0.1.0"));
  EXPECT_EQ(post(R"({"cmd":"plugin:window|show","args":{"label":null}})"), Json(nullptr));
}

// Arguments that are not an object reach the command as if they were empty. Commands with a
// required key fail and name it; commands without one run normally.
TEST_F(Channel, ArgumentsThatAreNotAnObjectReachTheCommand) {
  // The download commands below run against the state this installs.
  ASSERT_TRUE(install_download_state(app_));
  app_.fake_windows().add("float");
  // For example, missing("greet", "name") gives "invalid args `name` for command `greet`: command
  // greet missing required key name".
  const auto missing = [](std::string command, std::string key) {
    return fail("invalid args `" + key + "` for command `" + command + "`: command " + command +
                " missing required key " + key);
  };
  struct Case {
    std::string message;
    Result<Json> answer;
  };
  const std::vector<Case> cases = {
      {R"({"cmd":"greet","args":["x"]})", missing("greet", "name")},
      {R"({"cmd":"greet","args":"name"})", missing("greet", "name")},
      {R"({"cmd":"greet","args":5})", missing("greet", "name")},
      {R"({"cmd":"pause_download","args":[]})", missing("pause_download", "taskId")},
      {R"({"cmd":"update_float_position","args":[1,2]})", missing("update_float_position", "x")},
      {R"({"cmd":"extract_zip_file","args":true})", missing("extract_zip_file", "zipPath")},
      {R"({"cmd":"get_download_tasks","args":[]})", Json::array()},
      {R"({"cmd":"get_download_tasks","args":"x"})", Json::array()},
      {R"({"cmd":"hide_float_window","args":[1]})", Json(nullptr)},
      {R"({"cmd":"show_float_window","args":0})", Json(nullptr)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post(c.message), c.answer) << c.message;
  }
  // hide_float_window logs a single hide, while show_float_window logs a show followed by a focus.
  EXPECT_EQ(app_.log.take(),
            (std::vector<std::string>{"float hide", "float show", "float set_focus"}));
}

// Every flag in options must reach the WindowConfig that is created.
TEST_F(Channel, WindowOptionsCarryEveryFlagThePageSends) {
  const Json options = {{"label", "ball"},
                        {"url", "/#/float"},
                        {"title", "t"},
                        {"width", 160},
                        {"height", 40.5},
                        {"x", -20},
                        {"y", 200},
                        {"resizable", false},
                        {"maximizable", false},
                        {"minimizable", false},
                        {"hiddenTitle", true},
                        {"shadow", false},
                        {"decorations", false},
                        {"transparent", true},
                        {"skipTaskbar", true}};
  EXPECT_EQ(call("plugin:webview|create_webview_window", {{"options", options}}), Json(nullptr));
  ASSERT_EQ(app_.fake_windows().created.size(), 1u);
  const WindowConfig& w = app_.fake_windows().created.front();
  EXPECT_EQ(w.url, "/#/float");
  EXPECT_EQ(w.width, 160);
  // The height keeps its fraction, and x keeps its negative value.
  EXPECT_EQ(w.height, 40.5);
  EXPECT_EQ(w.x, -20);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.maximizable);
  EXPECT_FALSE(w.minimizable);
  EXPECT_TRUE(w.hidden_title);
  EXPECT_FALSE(w.shadow);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_TRUE(w.focus);  // absent: its default
}

TEST_F(Channel, DialogsAnswerOnTheirOwn) {
  // The fake app answers dialogs itself: confirm gives true, message gives null, and open with
  // directory gives null. ask without a message fails. Confirm and message each log "ask" with
  // their text.
  EXPECT_EQ(call("plugin:dialog|confirm", {{"message", "删除？"}, {"title", "提示"}}), Json(true));
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "完成"}}), Json(nullptr));
  EXPECT_EQ(call("plugin:dialog|open", {{"directory", true}}), Json(nullptr));
  EXPECT_FALSE(call("plugin:dialog|ask", Json::object()));
  EXPECT_EQ(app_.log.take(), (std::vector<std::string>{"ask 删除？", "ask 完成"}));
}

TEST_F(Channel, PathsAndDeepLinks) {
  // AppData resolves to the data folder set in SetUp.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "AppData"}}),
            Json((root_ / "data").string()));
  EXPECT_EQ(call("plugin:deep-link|get_current", Json::object()), Json(nullptr));
  // Once a link is among the launch arguments, get_current returns only that link, leaving out the
  // executable and the flag.
  env_->launch_args = {"/opt/kvt/kvt", "--automation", "velmor-58173620://cb?x=1"};
  EXPECT_EQ(call("plugin:deep-link|get_current", Json::object()),
            Json({"velmor-58173620://cb?x=1"}));
}

// XDG_DATA_HOME and XDG_CONFIG_HOME point at a temp root. register_url_scheme must write a
// .desktop file under data/applications and add a handler line to mimeapps.list while keeping the
// entry already there.
TEST(DeepLink, RegistersTheSchemeForTheUser) {
  const fs::path root = fs::temp_directory_path() / ("kvt-deeplink-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "config");
  std::ofstream(root / "config/mimeapps.list") << "[Default Applications]\ntext/html=web.desktop\n";
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  const AppContext context = *build_app_context();

  ASSERT_TRUE(register_url_scheme(context, "/opt/my apps/kvt", "velmor-58173620"));
  std::ifstream desktop(root / "data/applications/com.velmor.kvt-velmor-58173620.desktop");
  std::string text{std::istreambuf_iterator<char>(desktop), {}};
  // The executable path contains a space, so Exec quotes it and passes the URL as %u.
  EXPECT_NE(text.find("Exec=\"/opt/my apps/kvt\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/velmor-58173620;\n"), std::string::npos);
  std::ifstream list(root / "config/mimeapps.list");
  std::string mime{std::istreambuf_iterator<char>(list), {}};
  EXPECT_NE(mime.find("text/html=web.desktop"), std::string::npos) << mime;
  EXPECT_NE(mime.find("x-scheme-handler/velmor-58173620=com.velmor.kvt-velmor-58173620.desktop"),
            std::string::npos)
      << mime;

  // A scheme containing a newline or starting with a digit is refused.
  EXPECT_FALSE(register_url_scheme(context, "/opt/kvt", "bad\nscheme"));
  EXPECT_FALSE(register_url_scheme(context, "/opt/kvt", "1abc"));
  EXPECT_EQ(desktop_exec_quote("/a\"b$c\\d%e"), "\"/a\\\\\"b\\\\$c\\\\\\\\d%%e\"");
  fs::remove_all(root);
}

}  // namespace
}  // namespace kvt

namespace kvt {
namespace {

// An event goes to the page as the text argument of one fixed function body: a UTF-8 text
// without NUL, whatever the payload holds, that reads back as the event and its payload.
TEST(EventText, IsTheEnvelopeAsUtf8WithoutNul) {
  // The payload holds a byte that is not UTF-8 and an embedded NUL.
  const Json payload = {
      {"id", "a"}, {"name", std::string("t\xff.zip")}, {"note", std::string("x\0y", 3)}};
  const std::string text = event_text("download-progress", payload);
  // The NUL is escaped, so the text contains no raw NUL byte.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  const Json back = Json::parse(text);  // throws on bytes that are not UTF-8
  EXPECT_EQ(back.at("event"), "download-progress");
  EXPECT_EQ(back.at("payload").at("id"), "a");
  // The invalid byte comes back as the replacement character U+FFFD.
  EXPECT_EQ(back.at("payload").at("name"), "t\xEF\xBF\xBD.zip");
  // The NUL comes back intact through its escape.
  EXPECT_EQ(back.at("payload").at("note"), std::string("x\0y", 3));
}

}  // namespace
}  // namespace kvt
