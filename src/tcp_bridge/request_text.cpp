/*
 * Rewrites request text in the header's order; the JSON check sees the text after "b" is dropped.
 */
#include "tcp_bridge/request_text.hpp"

#include <algorithm>
#include "runtime/json.hpp"

namespace kvt {

std::string prepare_request_text(std::string text) {
  if (text.starts_with("b{")) text.erase(0, 1);
  if (!Json::accept(text)) std::replace(text.begin(), text.end(), '\'', '"');
  if (!text.ends_with('\n')) text.push_back('\n');
  return text;
}

}  // namespace kvt
