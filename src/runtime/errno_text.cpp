/*
 * Turns errno values into the system's message text through the generic error category.
 */
#include "runtime/errno_text.hpp"

#include <system_error>

namespace kvt {

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

}  // namespace kvt
