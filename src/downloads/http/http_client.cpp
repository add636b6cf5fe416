#include "downloads/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace kvt::http {
namespace {

Status global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return {};
}

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Without the blanks, tabs and line end around it.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What libcurl's callbacks of one GET share.
struct Transfer {
  using Clock = std::chrono::steady_clock;

  CURL* handle;
  ResponseHandler& handler;
  Clock::duration stall_limit;
  bool head_delivered = false;
  bool stopped = false;
  bool stalled = false;
  // When a byte (of a head or a body) last arrived.
  Clock::time_point last_arrival = Clock::now();
  curl_off_t body_bytes = 0;
  // The response whose head is being read; redirects and proxy answers come before the final.
  long head_status = 0;
  bool head_complete = false;
  bool head_has_location = false;
  Headers head_fields;  // of the response whose head is being read

  long response_code() const {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    if (!handler.on_head(ResponseHead(head_fields, response_code()))) stopped = true;
    return !stopped;
  }

  // A server's final head arrived: complete, not interim, not a redirect that libcurl follows.
  bool final_head_arrived() const {
    const long code = response_code();
    if (code == 0 || code != head_status || !head_complete || code < 200) return false;
    return !(code >= 300 && code < 400 && head_has_location);
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_arrival = Transfer::Clock::now();
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.head_complete = false;
    t.head_has_location = false;
    t.head_fields.clear();
    const auto space = line.find(' ');
    t.head_status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
  } else if (line == "\r\n" || line == "\n") {
    t.head_complete = true;
    // The handler learns of the final head as soon as it is complete, not with the first body
    // byte: a server may send its head and then take its time with the body.
    if (t.final_head_arrived() && !t.deliver_head()) return 0;
  } else if (const auto colon = line.find(':');
             colon != std::string_view::npos && !t.head_complete) {
    const std::string_view name = line.substr(0, colon);
    t.head_fields.emplace_back(std::string(name), std::string(trimmed(line.substr(colon + 1))));
    if (equal_nocase(name, "location")) t.head_has_location = true;
  }
  return line.size();
}

size_t on_body_chunk(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.deliver_head()) return 0;
  if (!t.handler.keep_going() || !t.handler.on_body(std::string_view(data, size * count))) {
    t.stopped = true;
    return 0;
  }
  return size * count;
}

// libcurl calls this at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t body_bytes, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.handler.keep_going()) {
    t.stopped = true;
    return 1;
  }
  const auto now = Transfer::Clock::now();
  if (body_bytes != t.body_bytes) {
    t.body_bytes = body_bytes;
    t.last_arrival = now;
  } else if (now - t.last_arrival >= t.stall_limit) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

// DNS answers and TLS sessions are shared between all transfers. libcurl does not support
// sharing its connection cache between threads that transfer at the same time, so each
// transfer keeps its own connection.
struct Client::Share {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Share() {
    if (handle != nullptr) curl_share_cleanup(handle);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks[data].unlock();
  }
};

Result<std::shared_ptr<Client>> Client::create(ClientOptions options) {
  auto share = std::make_unique<Share>();
  share->handle = curl_share_init();
  if (share->handle == nullptr) return fail("curl_share_init failed");
  for (const CURLSHcode code :
       {curl_share_setopt(share->handle, CURLSHOPT_USERDATA, share.get()),
        curl_share_setopt(share->handle, CURLSHOPT_LOCKFUNC, &Share::lock),
        curl_share_setopt(share->handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock),
        curl_share_setopt(share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
        curl_share_setopt(share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION)}) {
    if (code != CURLSHE_OK) return fail(curl_share_strerror(code));
  }
  return std::shared_ptr<Client>(new Client(options, std::move(share)));
}

Client::Client(ClientOptions options, std::unique_ptr<Share> share)
    : options_(options), share_(std::move(share)) {}

Client::~Client() = default;

tl::expected<void, GetError> Client::get(const std::string& url, const Headers& headers,
                                         ResponseHandler& handler) const {
  // libcurl takes the URL as a C string: one holding a NUL would be cut there.
  if (url.find('\0') != std::string::npos) {
    return tl::unexpected(GetError{FailedAt::Request, curl_easy_strerror(CURLE_URL_MALFORMAT)});
  }
  // libcurl (and with it the TLS library) is initialised by the first transfer, not at start-up:
  // a session that downloads nothing never pays for it.
  if (auto ready = global_init(); !ready) {
    return tl::unexpected(GetError{FailedAt::Request, ready.error()});
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return tl::unexpected(GetError{FailedAt::Request, "curl_easy_init failed"});
  CURL* h = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> header_list;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) return tl::unexpected(GetError{FailedAt::Request, "out of memory"});
    (void)header_list.release();
    header_list.reset(grown);
  }

  Transfer transfer{h, handler, options_.stall_timeout};
  std::array<char, CURL_ERROR_SIZE> error_text{};

  // libcurl's defaults already give the rest of the shared configuration: "Accept: */*", no
  // user agent, no content encoding asked for (the body arrives as sent), the proxy from the
  // environment (http_proxy, https_proxy, no_proxy), TLS through OpenSSL with the system's
  // certificate store.
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, share_->handle);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(options_.buffer_size));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  // A proxy's answer to CONNECT is no head of the response.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_chunk);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(h);
  const auto handler_stop = tl::unexpected(GetError{FailedAt::Handler, {}});
  if (transfer.stopped) return handler_stop;
  if (code == CURLE_OK) {
    if (!transfer.deliver_head()) return handler_stop;
    return {};
  }

  // libcurl's own low-speed limit averages over several seconds; a stall is judged here
  // instead, from the instant of the last byte.
  std::string text;
  if (transfer.stalled) {
    text = "Operation timed out: no data received for " +
           std::to_string(options_.stall_timeout.count()) + " seconds";
  } else {
    text = error_text[0] != '\0' ? std::string(error_text.data()) : curl_easy_strerror(code);
  }
  if (!transfer.head_delivered && !transfer.final_head_arrived()) {
    return tl::unexpected(GetError{FailedAt::Request, std::move(text)});
  }
  // The head came before the failure: the handler still judges it first (its status, say).
  if (!transfer.deliver_head()) return handler_stop;
  return tl::unexpected(GetError{FailedAt::Body, std::move(text)});
}

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& [field, value] : fields_) {
    if (equal_nocase(field, name)) return value;
  }
  return std::nullopt;
}

}  // namespace kvt::http
