/*
 * Fills a random UUID with libuuid and returns its lower-case text form.
 */
#include "runtime/uuid.hpp"

#include <uuid/uuid.h>

#include <array>

namespace kvt {

std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  std::array<char, 37> text{};
  uuid_unparse_lower(id, text.data());
  return text.data();
}

}  // namespace kvt
