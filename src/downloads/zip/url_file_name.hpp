#pragma once

#include <string>

namespace kvt::zip {

// The file name a URL is saved under: the part before the first "?", after its last "/", "\"
// or ":"; "download_" and a new UUID when that is empty, "." or "..".
std::string file_name_from_url(const std::string& url);

}  // namespace kvt::zip
