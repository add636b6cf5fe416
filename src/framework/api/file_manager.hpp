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

// How long an opener has to say whether it found a way to open its item; one still running
// then has found one (a handler it waits for).
inline constexpr std::chrono::milliseconds kOpenerTimeout{3000};

// Runs the opener `program` with `args` (searched on PATH, no shell) and waits at most `timeout`
// for its exit. It fails when it cannot be started, or when it ends with a status other than 0:
// then with what it wrote to its standard error (or its status when it wrote nothing). Blocks
// the calling thread: call it off the window thread.
Status run_opener(const std::string& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = kOpenerTimeout);

}  // namespace kvt
