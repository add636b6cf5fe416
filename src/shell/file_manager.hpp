#pragma once

#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace kvt {

// Asks the desktop's file manager to show `item` selected (the freedesktop FileManager1
// ShowItems call on the session bus).
Status show_item_in_file_manager(const std::filesystem::path& item);

// Starts `program` with `args` (searched on PATH, no shell) and does not wait for it.
Status start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace kvt
