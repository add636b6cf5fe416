/*
 * Turns a URL into a save name: "h/f/a.zip?v=2" gives "a.zip", and "h/" gives a random "download_"
 * name.
 */
#include "downloads/zip/url_file_name.hpp"

#include "runtime/uuid.hpp"

namespace kvt::zip {

std::string file_name_from_url(const std::string& url) {
  const std::string path = url.substr(0, url.find('?'));
  const std::size_t cut = path.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") name = "download_" + new_uuid_v4();
  return name;
}

}  // namespace kvt::zip
