/*
 * Turns a host and port into one TCP endpoint: an address literal is parsed in place, while a name
 * goes to getaddrinfo on the runtime's blocking pool, and its first IPv4 or IPv6 result is copied
 * into an asio endpoint.
 */
#include "tcp_bridge/host_lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "runtime/errno_text.hpp"

namespace kvt {
namespace {

Result<asio::ip::tcp::endpoint> look_up(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // AI_NUMERICSERV matches the port being passed as decimal text, so no service-name lookup is
  // done.
  const int code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (code != 0) {
    // With EAI_SYSTEM the cause is in errno, which gai_strerror would not describe.
    const std::string cause = code == EAI_SYSTEM ? errno_text(errno) : ::gai_strerror(code);
    return fail("解析主机失败: " + cause);
  }
  // Frees the result list on every return below.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    if (entry->ai_addrlen > asio::ip::tcp::endpoint().capacity()) continue;
    asio::ip::tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.resize(entry->ai_addrlen);
    return endpoint;
  }
  return fail("无法解析主机: " + host);
}

}  // namespace

Task<Result<asio::ip::tcp::endpoint>> resolve_target(Runtime& runtime, std::string host,
                                                     std::uint16_t port) {
  std::error_code not_literal;
  const auto literal = asio::ip::make_address(host, not_literal);
  if (!not_literal) co_return asio::ip::tcp::endpoint(literal, port);
  // Host and port are captured by value, because the work runs later on the blocking pool.
  auto work = [host, port] { return look_up(host, port); };
  co_return co_await runtime.blocking(std::move(work));
}

}  // namespace kvt
