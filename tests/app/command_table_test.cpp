/*
 * Checks that the table the program builds finds each listed command by its exact name, and that
 * the kind of its body matches the expected way of running. A body holding an InlineBody answers
 * on the caller's thread; any other body kind runs in a task.
 */
#include "app/command_table.hpp"

#include <gtest/gtest.h>

namespace kvt {
namespace {

// The program's own commands and where each runs: on the caller's thread or in a task.
TEST(CommandTable, HoldsTheProgramsCommandsWithTheirWayOfRunning) {
  const CommandTable table = build_command_table();
  const std::vector<std::pair<const char*, bool>> commands = {
      {"greet", true},
      {"open_file_in_directory", false},
      {"set_macos_window_transparent", true},
      {"delete_file_safe", false},
      {"show_float_window", false},
      {"hide_float_window", false},
      {"toggle_float_window", false},
      {"update_float_position", false},
      {"tcp_request_command", false},
      {"tcp_close_connection", false},
      {"tcp_get_active_connections", false},
      {"add_download_task", false},
      {"start_download", false},
      {"resume_download", false},
      {"pause_download", false},
      {"cancel_download", false},
      {"delete_download_task", false},
      {"get_download_tasks", false},
      {"extract_zip_file", false},
      {"extract_all_zips_in_folder", false},
      {"download_and_extract", false},
  };
  // Each assertion carries the name, so a failure shows which command is missing from the table or
  // has the other kind of body.
  for (const auto& [name, runs_inline] : commands) {
    const CommandSpec* spec = table.find(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(std::holds_alternative<InlineBody>(spec->body), runs_inline) << name;
  }
}

}  // namespace
}  // namespace kvt
