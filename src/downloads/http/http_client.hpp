#pragma once
// A small libcurl client: one configuration shared by every transfer, GETs whose response head
// and body chunks go to a handler as they arrive, and libcurl's error texts as values.
//
// A GET blocks its thread until the transfer ends, so callers run it on the runtime's blocking
// pool. Nothing of the body is kept here: each chunk (at most `buffer_size` bytes) is handed on
// and dropped.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace kvt::http {

struct ClientOptions {
  // Time to set up the connection (name look-up, TCP, TLS).
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // A transfer that receives no byte for this long (whole seconds) ends with libcurl's
  // time-out text. A transfer that keeps moving has no overall limit.
  std::chrono::seconds stall_timeout = std::chrono::seconds(30);
  long max_redirects = 10;
  std::size_t buffer_size = 256 * 1024;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The head of the final response (after redirects), valid during the handler call only.
class ResponseHead {
 public:
  ResponseHead(const Headers& fields, long status) : fields_(fields), status_(status) {}
  long status() const { return status_; }
  // The first header of that name (in any case), its value trimmed; nothing when the response
  // has none.
  std::optional<std::string> header(std::string_view name) const;

 private:
  const Headers& fields_;
  long status_;
};

class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // Called once, when the final response's head is complete (before any body byte). False
  // ends the transfer.
  virtual bool on_head(const ResponseHead& head) = 0;
  // Called for each chunk of the body. False ends the transfer.
  virtual bool on_body(std::string_view chunk) = 0;
  // Asked between chunks and about once a second while waiting. False ends the transfer.
  virtual bool keep_going() { return true; }
};

enum class FailedAt {
  Request,  // no response arrived (bad URL, connect, TLS, redirects, time-out before the head)
  Body,     // the response head arrived, its body did not
  Handler,  // the handler asked to stop
};

struct GetError {
  FailedAt where;
  std::string text;  // libcurl's text; empty for FailedAt::Handler
};

class Client {
 public:
  // The shared configuration; libcurl itself is initialised once per process by the first get.
  static Result<std::shared_ptr<Client>> create(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientOptions& options() const { return options_; }

  // GET `url` with the shared configuration and extra request headers. Blocks until the
  // transfer ends.
  tl::expected<void, GetError> get(const std::string& url, const Headers& headers,
                                   ResponseHandler& handler) const;

 private:
  struct Share;
  Client(ClientOptions options, std::unique_ptr<Share> share);

  ClientOptions options_;
  std::unique_ptr<Share> share_;
};

// "416 Range Not Satisfiable": the code and its standard reason phrase ("599 <unknown status
// code>" when it has none).
std::string status_text(long code);

}  // namespace kvt::http
