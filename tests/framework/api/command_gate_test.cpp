/*
 * Checks check_command against the capability of the built application context: which command keys
 * each window may call, and how file-system paths and opener URLs are scoped. gate fills in the
 * request with the test's application-data folder and, by default, a local caller, so each case
 * states only what differs. glob_match, the wildcard matcher, is tested last.
 */
#include "framework/api/command_gate.hpp"

#include <gtest/gtest.h>

#include "config/app_context.hpp"

namespace kvt {
namespace {

// The application-data folder under which the scopes are checked; the file-system cases derive
// their paths from it.
const std::filesystem::path kAppData = "/home/u/.local/share/com.velmor.kvt";

// Built once and shared by every test; the static holds a copy of the capability, so the temporary
// context may go.
const Capability& capability() {
  static const Capability c = build_app_context()->capability;
  return c;
}

// The request fields are the key, the window, whether the caller is local, then the optional path
// and URL the command acts on.
Status gate(std::string_view key, std::string_view window, bool local = true,
            std::optional<std::string_view> path = {}, std::optional<std::string_view> url = {}) {
  return check_command(capability(), kAppData, {key, window, local, path, url});
}

TEST(CommandGate, WindowsAndOrigins) {
  EXPECT_TRUE(gate("plugin:window|set_size", "main"));
  EXPECT_TRUE(gate("plugin:window|hide", "float"));
  EXPECT_TRUE(gate("plugin:event|emit_to", "float"));
  EXPECT_TRUE(gate("plugin:webview|create_webview_window", "main"));

  // A window without the grant is refused, and the error names the key.
  auto other = gate("plugin:window|hide", "settings");
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("plugin:window|hide"), std::string::npos);

  EXPECT_FALSE(gate("plugin:window|set_size", "main", /*local=*/false));
  EXPECT_FALSE(gate("plugin:window|set_fullscreen", "main"));  // not granted
  // Keys match case-sensitively.
  EXPECT_FALSE(gate("plugin:window|SET_SIZE", "main"));
}

TEST(CommandGate, FloatMayCallWhateverMainMay) {
  for (const AllowedCommand& grant : capability().allowed) {
    // File-system and open_url grants are skipped, as they need a path or URL that passes their
    // scope; every other grant must hold for float exactly as it does for main.
    if (grant.key.starts_with("plugin:fs|") || grant.key == "plugin:opener|open_url") continue;
    EXPECT_EQ(bool(gate(grant.key, "main")), bool(gate(grant.key, "float"))) << grant.key;
    EXPECT_TRUE(gate(grant.key, "float")) << grant.key;
  }
}

TEST(CommandGate, FileSystemScopeIsExactlyItsPathsAndKeptCopies) {
  const std::string data = (kAppData / "kvt_data").string();
  struct Case {
    std::string path;
    bool allowed;
  };
  // Paths are normalised first, then must be the data folder itself, a listed file in it, or a
  // damaged copy fitting the pattern directly inside it. A shared prefix, a sibling folder, a
  // subfolder or a path that climbs out is refused.
  const std::vector<Case> cases = {
      {data, true},
      {data + "/accounts.json", true},
      {data + "/download_config.json", true},
      {data + "/./x/../accounts.json", true},  // the same file after normalisation
      {data + "/other.json", false},
      {data + "/accounts.json.bak", false},  // only starts like an allowed path
      {data + "x/accounts.json", false},
      {data + "/accounts.json/../../secret", false},
      {data + "/../kvt_data2/accounts.json", false},
      {(kAppData / "accounts.json").string(), false},
      {"/etc/passwd", false},
      {"kvt_data/accounts.json", false},  // relative paths are resolved before the gate
      // Copies of a damaged file, kept beside it under a dated name.
      {data + "/accounts.damaged-2026-12-16T11-13-25-123Z.json", true},
      {data + "/download_config.damaged-2026-12-16T11-13-25-123Z.json", true},
      {data + "/x/../accounts.damaged-1.json", true},
      {data + "/accounts.damaged-x/y.json", false},  // "*" stays inside the file name
      {data + "/accounts.damaged-x/../../secret.json", false},
      {data + "/sub/accounts.damaged-1.json", false},
      {data + "/accounts.damaged-1.json.tmp", false},
      {data + "/accounts.damaged-1.txt", false},
      {data + "/accounts.json.damaged-1.json", false},
      {data + "/other.damaged-1.json", false},
      {data + "/download_config.damaged-1", false},
      {(kAppData / "accounts.damaged-1.json").string(), false},
      {(kAppData.parent_path() / "kvt_data/accounts.damaged-1.json").string(), false},
  };
  for (const Case& c : cases) {
    // Reads and writes share one scope.
    for (const char* key : {"plugin:fs|read_text_file", "plugin:fs|write_text_file"}) {
      EXPECT_EQ(bool(gate(key, "main", true, c.path)), c.allowed) << key << " " << c.path;
    }
  }
  auto refused = gate("plugin:fs|read_text_file", "main", true, std::string_view("/etc/passwd"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("plugin:fs|read_text_file"), std::string::npos);
}

TEST(CommandGate, TheDataFolderNameIsNeverAPattern) {
  // A "*" in the application's data folder itself is a plain character, not a wildcard.
  const std::filesystem::path starred = "/home/*/data";
  // Only the data folder is swapped; the star in it must match itself alone, not /home/u.
  auto allowed = [&](std::string_view path) {
    return bool(
        check_command(capability(), starred, {"plugin:fs|read_text_file", "main", true, path, {}}));
  };
  EXPECT_TRUE(allowed("/home/*/data/kvt_data/accounts.json"));
  EXPECT_TRUE(allowed("/home/*/data/kvt_data/accounts.damaged-1.json"));
  EXPECT_FALSE(allowed("/home/u/data/kvt_data/accounts.json"));
  EXPECT_FALSE(allowed("/home/u/data/kvt_data/accounts.damaged-1.json"));
}

TEST(CommandGate, OpenerUrlScope) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // http, https, mailto and tel are allowed; any other scheme, or a URL with leading whitespace,
  // is refused.
  for (const Case& c :
       {Case{"https://example.com/a?b=c", true}, Case{"http://x", true},
        Case{"mailto:someone@example.com", true}, Case{"tel:+86123", true},
        Case{"file:///etc/passwd", false}, Case{"velmor-58173620://x", false},
        Case{"javascript:alert(1)", false}, Case{"ftp://x", false}, Case{" https://x", false}}) {
    EXPECT_EQ(bool(gate("plugin:opener|open_url", "main", true, {}, std::string_view(c.url))),
              c.allowed)
        << c.url;
  }
}

TEST(GlobMatch, StarMatchesAnyRun) {
  // The star may match an empty run, at the end or as the whole pattern, and the pattern must
  // consume the whole text.
  EXPECT_TRUE(glob_match("https://*", "https://"));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("*", ""));
}

}  // namespace
}  // namespace kvt
