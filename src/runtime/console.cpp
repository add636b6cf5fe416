#include "runtime/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace kvt::console {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  for (const char c : line) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  text.push_back('\n');
  // One locked write per line; stdio's own lock keeps it whole against other writers too.
  flockfile(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  funlockfile(stream);
}

}  // namespace

void out(std::string_view line) {
  write_line(stdout, line);
}
void err(std::string_view line) {
  write_line(stderr, line);
}

}  // namespace kvt::console
