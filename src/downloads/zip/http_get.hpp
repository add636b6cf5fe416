#pragma once
// One HTTP(S) GET with its own libcurl handle, the body read whole into memory. Blocking:
// callers run it on the blocking pool.

#include <string>
#include <vector>

namespace kvt::zip {

struct HttpGetOutcome {
  long status = 0;         // 0: no response arrived
  bool completed = false;  // the whole body arrived
  std::string error;       // the client's text when not completed
  std::vector<char> body;  // read only for a status from 200 to 299
};

// Redirects are followed; only http and https are spoken; there is no time limit.
HttpGetOutcome http_get(const std::string& url);

// "404 Not Found"; "<unknown status code>" in place of the phrase when it has none.
std::string status_text(long status);

}  // namespace kvt::zip
