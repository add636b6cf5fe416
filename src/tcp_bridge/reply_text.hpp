#pragma once

#include <string>
#include <string_view>

namespace kvt {

struct ReplyText {
  std::string text;
  bool binary = false;  // `text` is the standard, padded Base64 of the bytes
};

// The reply bytes as text when they are valid UTF-8, else their Base64.
ReplyText reply_text(std::string_view bytes);

}  // namespace kvt
