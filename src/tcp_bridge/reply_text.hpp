#pragma once

#include <string>

namespace kvt {

struct ReplyText {
  std::string text;
  bool binary = false;  // `text` is the standard, padded Base64 of the bytes
};

// The reply bytes as text when they are valid UTF-8 (taken over, not copied: a reply may be
// megabytes), else their Base64.
ReplyText reply_text(std::string bytes);

}  // namespace kvt
