// Page calls through the channel: the gate in front of framework commands, the dispatcher for
// the application's own, and the fs and deep-link plugins on real files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "fake_windows.hpp"
#include "framework/command_channel.hpp"
#include "run_commands.hpp"

namespace kvt {
namespace {

namespace fs = std::filesystem;

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kvt-channel-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    context_ = *build_app_context();
    for (auto add : {add_opener_plugin, add_shell_plugin, add_deep_link_plugin, add_fs_plugin,
                     add_dialog_plugin, add_core_commands}) {
      add(plugins_);
    }
    env_ = std::make_unique<PluginEnv>(PluginEnv{
        app_, app_.fake_windows(), context_, root_ / "data", "/opt/kvt/kvt", {"/opt/kvt/kvt"}});
    env_->open_uri = [this](const std::string& uri) -> Status {
      opened_.push_back(uri);
      return {};
    };
    env_->emit_to = [](std::string_view, std::string_view, const Json&) {};
    app_.fake_windows().add("main");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs one call as the page of `window` would send it and waits for the answer.
  Result<Json> call(const std::string& cmd, Json args, std::string window = "main",
                    bool local = true) {
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    app_.run_on_main([&, answer, cmd, args = std::move(args), window = std::move(window)] {
      CommandChannel channel{commands_, plugins_, *env_};
      route_page_call(channel, PageCall{cmd, args, window, local, [answer](Result<Json> value) {
                                          answer->set_value(std::move(value));
                                        }});
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return fail("no answer");
    }
    return future.get();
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
  for (std::string name : {"Greet", "greet ", "", "plugin:nothing|here", "plugin:dialog|save"}) {
    EXPECT_EQ(call(name, Json::object()), fail("Command " + name + " not found")) << name;
  }
}

TEST_F(Channel, OwnCommandsAreNotGated) {
  EXPECT_EQ(call("greet", {{"name", "a"}}, "other", false),
            Json("Hello, a! You've been greeted from the native side!"));
}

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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "data/kvt_data"),
                          std::filesystem::directory_iterator()),
            1);
  const Json absolute = {{"path", (root_ / "data/kvt_data/download_config.json").string()}};
  EXPECT_EQ(call("plugin:fs|exists", absolute), Json(false));

  std::ofstream(root_ / "data/kvt_data/other.json") << "secret";
  std::ofstream(root_ / "outside.txt") << "secret";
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
  auto nested = call(
      "plugin:fs|write_text_file",
      {{"path", "kvt_data/accounts.damaged-x/y.json"}, {"baseDir", "AppData"}, {"contents", "x"}});
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().starts_with("plugin:fs|write_text_file not allowed: path "));
  auto bad_base = call("plugin:fs|exists", {{"path", "a"}, {"baseDir", "Home"}});
  EXPECT_EQ(bad_base, fail("unknown base directory: \"Home\""));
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

TEST_F(Channel, DialogsAnswerOnTheirOwn) {
  EXPECT_EQ(call("plugin:dialog|confirm", {{"message", "删除？"}, {"title", "提示"}}), Json(true));
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "完成"}}), Json(nullptr));
  EXPECT_EQ(call("plugin:dialog|open", {{"directory", true}}), Json(nullptr));
  EXPECT_FALSE(call("plugin:dialog|ask", Json::object()));
  EXPECT_EQ(app_.log.take(), (std::vector<std::string>{"ask 删除？", "ask 完成"}));
}

TEST_F(Channel, PathsAndDeepLinks) {
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "AppData"}}),
            Json((root_ / "data").string()));
  EXPECT_EQ(call("plugin:deep-link|get_current", Json::object()), Json(nullptr));
  env_->launch_args = {"/opt/kvt/kvt", "--automation", "velmor-58173620://cb?x=1"};
  EXPECT_EQ(call("plugin:deep-link|get_current", Json::object()),
            Json({"velmor-58173620://cb?x=1"}));
}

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
  EXPECT_NE(text.find("Exec=\"/opt/my apps/kvt\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/velmor-58173620;\n"), std::string::npos);
  std::ifstream list(root / "config/mimeapps.list");
  std::string mime{std::istreambuf_iterator<char>(list), {}};
  EXPECT_NE(mime.find("text/html=web.desktop"), std::string::npos) << mime;
  EXPECT_NE(mime.find("x-scheme-handler/velmor-58173620=com.velmor.kvt-velmor-58173620.desktop"),
            std::string::npos)
      << mime;

  EXPECT_FALSE(register_url_scheme(context, "/opt/kvt", "bad\nscheme"));
  EXPECT_FALSE(register_url_scheme(context, "/opt/kvt", "1abc"));
  EXPECT_EQ(desktop_exec_quote("/a\"b$c\\d%e"), "\"/a\\\\\"b\\\\$c\\\\\\\\d%%e\"");
  fs::remove_all(root);
}

}  // namespace
}  // namespace kvt
