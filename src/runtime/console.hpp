#pragma once
// Diagnostic lines. Each line is written whole, so lines of concurrent tasks never interleave.
// A NUL byte in a line (outside text such as an archive's entry name may hold one) is written as
// the two characters \0, so a reader of the output never meets a raw NUL.

#include <string_view>

namespace kvt::console {

void out(std::string_view line);  // standard output
void err(std::string_view line);  // standard error

}  // namespace kvt::console
