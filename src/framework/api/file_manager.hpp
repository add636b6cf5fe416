#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace kvt {

// How long the file manager has to connect and answer before the caller turns to another way.
inline constexpr std::chrono::milliseconds kFileManagerTimeout{2000};

// Asks the desktop's file manager to show `item` selected (the freedesktop FileManager1
// ShowItems call on the session bus), waiting at most `timeout` for the bus and the answer
// together. Runs a main context of its own and blocks the calling thread meanwhile: call it off
// the window thread.
Status show_item_in_file_manager(const std::filesystem::path& item,
                                 std::chrono::milliseconds timeout = kFileManagerTimeout);

// Starts `program` with `args` (searched on PATH, no shell) and does not wait for it.
Status start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace kvt
