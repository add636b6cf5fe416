/*
 * Serves canned HTTP responses on a loopback port from one background thread. The constructor
 * binds an ephemeral port and starts serve(). serve() polls the listener every 50 ms so it can
 * notice stopping_, and accepts one client at a time. answer() reads the request head, records its
 * target, writes the matching response, and the connection is then closed. seen_ is shared with
 * the test thread under mutex_. The destructor sets stopping_ and joins the thread before closing
 * the listener.
 */
#include "loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kvt::zip_testing {
namespace {

// address is zero-initialised, so it binds port 0 and the kernel picks a free port; getsockname
// then reads the chosen port back.
int bound_loopback_socket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("bind failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

void send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    // A send error or a closed peer ends the write silently; MSG_NOSIGNAL keeps a vanished client
    // from raising SIGPIPE in the test process.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::map<std::string, CannedResponse> routes)
    : routes_(std::move(routes)) {
  listener_ = bound_loopback_socket(port_);
  ::listen(listener_, 16);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string LoopbackHttpServer::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<std::string> LoopbackHttpServer::targets_seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long the destructor's join waits after stopping_ is set.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void LoopbackHttpServer::answer(int client) {
  std::string request;
  char buffer[4096];
  // The request head, within a few seconds and 64 KiB.
  for (int rounds = 0; request.find("\r\n\r\n") == std::string::npos && rounds < 100; ++rounds) {
    pollfd readable{client, POLLIN, 0};
    if (::poll(&readable, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0 || request.size() > 65536) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // The target is the text between the first two spaces; for example, GET /a.zip HTTP/1.1 gives
  // /a.zip. A request without two spaces gets no response at all.
  const std::size_t first_space = request.find(' ');
  const std::size_t second_space = request.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  const std::string target = request.substr(first_space + 1, second_space - first_space - 1);
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(target);
  }
  // Unknown targets get a 404 with a short body, but are still recorded in seen_ above.
  const auto route = routes_.find(target);
  const CannedResponse response =
      route != routes_.end() ? route->second : CannedResponse{404, "Not Found", "no such file"};
  // With cut_short, Content-Length claims 1000 bytes more than the body sent, and the close that
  // follows leaves the client with a truncated transfer.
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason +
                     "\r\nContent-Length: " +
                     std::to_string(response.body.size() + (response.cut_short ? 1000 : 0)) +
                     "\r\nConnection: close\r\n";
  for (const auto& header : response.headers) head += header + "\r\n";
  send_all(client, head + "\r\n" + response.body);
}

// The port was just bound and its socket is now closed, so nothing listens on it when the caller
// receives it.
std::uint16_t closed_loopback_port() {
  std::uint16_t port = 0;
  ::close(bound_loopback_socket(port));
  return port;
}

}  // namespace kvt::zip_testing
