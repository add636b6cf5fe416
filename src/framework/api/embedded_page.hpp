#pragma once
// The page files stored in the program: Brotli-compressed contents in a constant table built by
// kvt_embed_page, looked up through a perfect hash, and served under the page origin.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

struct EmbeddedFile {
  std::string_view path;    // "/index.html"
  std::string_view stored;  // Brotli stream; identical contents share one copy
  std::size_t size;         // decompressed size
};

struct EmbeddedPage {
  std::span<const EmbeddedFile> files;
  std::span<const std::int32_t> slots;  // perfect-hash slots: index into files, or -1
  std::uint64_t seed;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of every .js file

  const EmbeddedFile* find(std::string_view path) const;
};

// The page linked into this program (defined by the object kvt_add_embedded_page generates).
const EmbeddedPage& embedded_page();

// The table's hash: FNV-1a from a seeded start, finished with a 64-bit mixer.
constexpr std::uint64_t page_key_hash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 14695981039346656037ull ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

struct ServedFile {
  std::string body;
  std::string content_type;
};

// The answer for a request path (percent-encoded, as in the URL) with the fallbacks that let
// every unknown path answer with the entry page; nothing only when even "/index.html" is absent.
std::optional<ServedFile> serve_page_file(const EmbeddedPage& page, std::string_view request_path);

// Serves a page's files as serve_page_file does, each decoded the first time it is asked for and
// kept from then on. One thread at a time (the window thread serves the pages).
class PageFileCache {
 public:
  struct Served {
    std::string_view body;  // valid as long as the cache
    std::string content_type;
  };

  explicit PageFileCache(const EmbeddedPage& page);
  std::optional<Served> serve(std::string_view request_path);

 private:
  const EmbeddedPage& page_;
  std::vector<std::optional<std::string>> decoded_;  // by index into page_.files
};

// Content type from the content's signature (not for ".svg"), else from the path's extension.
std::string page_content_type(std::string_view path, std::string_view content);

std::string percent_decode(std::string_view text);

}  // namespace kvt
