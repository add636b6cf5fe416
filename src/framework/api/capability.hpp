#pragma once
// What the pages may call of the framework: the grants the command gate checks.

#include <string>
#include <vector>

namespace kvt {

// One grant of the allow-list: a command key such as "plugin:window|set_size" and the windows
// that may call it from the local page.
struct AllowedCommand {
  std::string key;
  std::vector<std::string> windows;
  bool local_only = true;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;       // as granted, e.g. "core:window:allow-set-size"
  std::vector<AllowedCommand> allowed;        // what the permissions resolve to
  std::vector<std::string> fs_scope;          // paths with "$APPDATA", each one path, not a tree;
                                              // "*" matches within one path component
  std::vector<std::string> opener_url_scope;  // glob patterns, "*" matching anything
};

}  // namespace kvt
