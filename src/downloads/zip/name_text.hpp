#pragma once
// Turning the raw bytes of entry names and file-system paths into UTF-8 text.

#include <span>
#include <string>
#include <string_view>

namespace kvt::zip {

// UTF-8 with each invalid sequence (its maximal ill-formed part) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` for a console line: each NUL byte (which an entry name may hold) as the two characters
// \0, so that a reader of the output never meets a raw NUL.
std::string printable(std::string_view text);

// IBM code page 437, the ZIP default when an entry's language-encoding flag is clear.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace kvt::zip
