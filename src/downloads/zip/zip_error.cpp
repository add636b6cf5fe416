/*
 * Turns an errno value into the standard library's generic-category message text.
 */
#include "downloads/zip/zip_error.hpp"

#include <system_error>

namespace kvt::zip {

std::string os_message(int error) {
  return std::generic_category().message(error);
}

}  // namespace kvt::zip
