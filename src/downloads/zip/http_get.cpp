/*
 * Performs one blocking GET with libcurl and keeps the body in memory only for 2xx responses.
 * take_body checks the response code on each write callback and ends the transfer by returning 0
 * when the code is not 2xx, marking the shared Transfer so that http_get reports no client error
 * text for that case. libcurl's global initialisation runs once per process, before the first
 * handle is made. status_text pairs a code with its reason phrase for messages.
 */
#include "downloads/zip/http_get.hpp"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>

namespace kvt::zip {
namespace {

// Shared between http_get and the write callback through CURLOPT_WRITEDATA; the handle lets the
// callback query the response code.
struct Transfer {
  CURL* handle = nullptr;
  std::vector<char> body;
  bool refused_status = false;
};

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// Returning fewer bytes than were passed makes libcurl stop the transfer with a write error, so an
// error response's body is never stored.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) {
    transfer.refused_status = true;  // an error response's body is not read
    return 0;
  }
  // Each callback appends size * count bytes, so the whole 2xx body accumulates in memory.
  transfer.body.insert(transfer.body.end(), data, data + size * count);
  return size * count;
}

void start_curl_once() {
  static std::once_flag started;
  // call_once keeps concurrent first callers from running the global initialisation twice.
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpGetOutcome http_get(const std::string& url) {
  start_curl_once();
  HttpGetOutcome outcome;
  // The handle is cleaned up on every return path, including the early one below.
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
  if (!handle) {
    outcome.error = "cannot create the HTTP client";
    return outcome;
  }
  Transfer transfer{handle.get()};
  // libcurl writes its detailed message here on failure. The buffer lives on this stack until the
  // transfer is done.
  char message[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Both the first request and every redirect target are limited to http and https.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals, which matters when it runs on pool threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // The code is read even on failure: a refused non-2xx response still has its status, and 0 means
  // no response arrived.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
  outcome.completed = code == CURLE_OK;
  // When the callback refused the body, completed is false but error stays empty; callers tell
  // this case apart by the status.
  if (!outcome.completed && !transfer.refused_status) {
    outcome.error = message[0] != '\0' ? std::string(message) : curl_easy_strerror(code);
  }
  // The body is handed over only for a 2xx status.
  if (is_success(outcome.status)) outcome.body = std::move(transfer.body);
  return outcome;
}

std::string status_text(long status) {
  static const std::map<long, const char*> kPhrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // For example, 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
  const auto found = kPhrases.find(status);
  return std::to_string(status) + " " +
         (found != kPhrases.end() ? found->second : "<unknown status code>");
}

}  // namespace kvt::zip
