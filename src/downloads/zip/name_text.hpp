#pragma once
// Turning the raw bytes of entry names and file-system paths into UTF-8 text.

#include <span>
#include <string>
#include <string_view>

namespace kvt::zip {

// UTF-8 with each invalid sequence (its maximal ill-formed part) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// IBM code page 437, the ZIP default when an entry's language-encoding flag is clear.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace kvt::zip
