#pragma once
// Name helpers of the download manager: the file name a URL gives, a name's stem and
// extension, a download's staging name, and sizes as console text.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kvt {

// The last piece of `text` after any "/", "\" or ":"; the text itself when it has none.
std::string_view last_name_piece(std::string_view text);

// True for a piece that names a file directly: not empty, ".", or "..".
bool is_plain_file_name(std::string_view piece);

// The name before the first "?", its last piece; "download_" and a new UUID when that piece is
// no plain file name. Never percent-decoded.
std::string file_name_from_url(std::string_view url);

// (stem, extension with its "."), as for the last component of a path: archive.tar.gz gives
// ("archive.tar", ".gz"), .profile gives (".profile", ""), name. gives ("name", ".").
std::pair<std::string, std::string> split_file_name(std::string_view name);

// Where a download is written until it is complete, beside its target: "<target>.kvt-part"; a
// name too long for that is cut at a whole character and tagged, so that it stays within 255 bytes.
// Only a whole file takes the target's own name, so a crash never leaves a partial one there.
std::string staging_path_of(const std::string& target_path);

// The extended attribute with which the engine marks a whole file it downloaded: its URL. A file
// so marked for the same URL is that download, complete, not a different one of the same name.
inline constexpr const char* kSourceUrlAttribute = "user.kvt.source_url";

// 512.0 B, 1.5 MB, … up to PB.
std::string format_size(std::uint64_t bytes);

}  // namespace kvt
