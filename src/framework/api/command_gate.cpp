/*
 * Decides whether a page may run a framework or plugin command, and matches filesystem paths and
 * URLs against the capability's scopes. check_command finds the grant whose key equals the command
 * key, then requires the calling window to be listed, a local origin when the grant is local-only,
 * and, for fs and opener open_url commands, a target inside the matching scope. Path scopes
 * compare component by component; URL scopes apply glob_match to the whole string.
 */
#include "framework/api/command_gate.hpp"

#include <algorithm>
#include <iterator>

namespace kvt {

// Backtracking wildcard match: after a mismatch past a '*', the star absorbs one more text
// character and matching restarts after it. With pattern "a*c" and text "abc", the star records
// resume 1, 'c' fails against 'b', so t moves to 2 and 'c' then matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher for '*' (any run of characters); every other character is literal.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the text used up, only trailing stars may remain, and those were skipped just above, so
  // "ab*" matches "ab".
  return p == pattern.size();
}

namespace {

// A scope entry matches a path of as many components, each alike: the application's data
// folder literally, the rest by `glob_match`, so a "*" never reaches across a "/".
bool fs_entry_matches(const std::string& entry, const std::filesystem::path& app_data_dir,
                      const std::filesystem::path& target) {
  constexpr std::string_view kAppData = "$APPDATA";
  std::filesystem::path literal, pattern = entry;
  // The "$APPDATA" prefix is replaced by the data folder; the rest is made relative so a leading
  // "/" after the prefix doesn't replace the folder when joined.
  if (entry.starts_with(kAppData)) {
    literal = app_data_dir.lexically_normal();
    pattern = std::filesystem::path(entry.substr(kAppData.size())).relative_path();
  }
  const std::filesystem::path allowed = (literal / pattern).lexically_normal();
  // The data folder's leading components are compared exactly, so a '*' appearing in the folder
  // name is never treated as a wildcard.
  const auto literal_parts = std::distance(literal.begin(), literal.end());
  if (std::distance(allowed.begin(), allowed.end()) !=
      std::distance(target.begin(), target.end())) {
    return false;
  }
  auto wanted = allowed.begin();
  std::ptrdiff_t index = 0;
  for (auto part = target.begin(); part != target.end(); ++part, ++wanted, ++index) {
    const bool same =
        index < literal_parts ? *part == *wanted : glob_match(wanted->string(), part->string());
    if (!same) return false;
  }
  return true;
}

}  // namespace

bool fs_path_in_scope(const Capability& capability, const std::filesystem::path& app_data_dir,
                      std::string_view path) {
  // Normalising removes "." and resolves ".." lexically before any comparison; a relative target
  // is refused outright.
  const std::filesystem::path target = std::filesystem::path(path).lexically_normal();
  if (!target.is_absolute()) return false;
  return std::any_of(
      capability.fs_scope.begin(), capability.fs_scope.end(),
      [&](const std::string& entry) { return fs_entry_matches(entry, app_data_dir, target); });
}

bool url_in_scope(const Capability& capability, std::string_view url) {
  return std::any_of(capability.opener_url_scope.begin(), capability.opener_url_scope.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, url); });
}

Status check_command(const Capability& capability, const std::filesystem::path& app_data_dir,
                     const GateRequest& request) {
  const std::string key(request.command_key);
  auto grant = std::find_if(capability.allowed.begin(), capability.allowed.end(),
                            [&](const AllowedCommand& a) { return a.key == key; });
  // The first grant with an equal key decides; any later grant with the same key is never
  // consulted.
  if (grant == capability.allowed.end()) return fail(key + " not allowed: command not found");

  const bool window_allowed = std::find(grant->windows.begin(), grant->windows.end(),
                                        request.window_label) != grant->windows.end();
  if (!window_allowed) {
    return fail(key + " not allowed on window \"" + std::string(request.window_label) + "\"");
  }
  if (grant->local_only && !request.local_origin) {
    return fail(key + " not allowed for a remote origin");
  }
  // An fs or open_url command without a target is refused rather than let through unchecked.
  if (key.starts_with("plugin:fs|")) {
    if (!request.fs_path || !fs_path_in_scope(capability, app_data_dir, *request.fs_path)) {
      return fail(key + " not allowed: path " + std::string(request.fs_path.value_or("")) +
                  " is outside the allowed scope");
    }
  }
  if (key.starts_with("plugin:opener|open_url")) {
    if (!request.opener_url || !url_in_scope(capability, *request.opener_url)) {
      return fail(key + " not allowed: url " + std::string(request.opener_url.value_or("")) +
                  " is outside the allowed scope");
    }
  }
  // An empty Status means the command is allowed.
  return {};
}

}  // namespace kvt
