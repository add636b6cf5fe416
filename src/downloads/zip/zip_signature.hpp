#pragma once

#include <string>

namespace kvt {

// True when the file at `path` begins with a local header, an end record (an empty archive) or
// a data-descriptor signature (a split archive). Only the first four bytes count.
bool is_zip_file(const std::string& path);

}  // namespace kvt
