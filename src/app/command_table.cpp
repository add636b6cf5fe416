/*
 * Gathers every subsystem's commands into one table in a fixed order. CommandTable::add replaces
 * an entry that has the same name, so a later subsystem wins a name clash.
 */
#include "app/command_table.hpp"

#include "downloads/download_commands.hpp"
#include "downloads/zip/extraction_commands.hpp"
#include "shell/file_commands.hpp"
#include "shell/float_window_commands.hpp"
#include "tcp_bridge/tcp_commands.hpp"

namespace kvt {

CommandTable build_command_table() {
  CommandTable table;
  register_file_commands(table);
  register_float_window_commands(table);
  register_download_commands(table);
  register_tcp_commands(table);
  register_extraction_commands(table);
  return table;
}

}  // namespace kvt
