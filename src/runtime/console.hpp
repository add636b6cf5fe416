#pragma once
// Diagnostic lines. Each line is written whole, so lines of concurrent tasks never interleave.

#include <string_view>

namespace kvt::console {

void out(std::string_view line);  // standard output
void err(std::string_view line);  // standard error

}  // namespace kvt::console
