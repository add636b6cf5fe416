/*
 * Makes reply bytes presentable to the page: kept as they are when valid UTF-8, else
 * Base64-encoded with OpenSSL.
 */
#include "tcp_bridge/reply_text.hpp"

#include <openssl/evp.h>
#include <utf8.h>

namespace kvt {
namespace {

std::string base64(std::string_view bytes) {
  // Four characters per started group of three bytes: 5 bytes give 8, plus one for the NUL, which
  // the resize then drops.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

ReplyText reply_text(std::string bytes) {
  if (utf8::is_valid(bytes.begin(), bytes.end())) return {std::move(bytes), false};
  return {base64(bytes), true};
}

}  // namespace kvt
