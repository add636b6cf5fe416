/*
 * Serves the page files linked into the program. A request path is percent-decoded and looked up
 * in a perfect-hash table with fallbacks ending at "/index.html"; the stored Brotli stream is
 * decompressed to its recorded size; and a content type is chosen from the content's signature or
 * the path's extension. serve_page_file decodes on every call, while PageFileCache does the same
 * lookup but keeps each decoded body by its index in the file table.
 */
#include "framework/api/embedded_page.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kvt {
namespace {

// Compares byte by byte through tolower; the cast to unsigned char keeps bytes above 127 valid
// arguments for tolower.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Recognises a few image formats by their leading bytes, then HTML by its first tag after an
// optional UTF-8 byte order mark and leading whitespace.
std::optional<std::string> sniff(std::string_view content) {
  if (content.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (content.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (content.starts_with("GIF87a") || content.starts_with("GIF89a")) return "image/gif";
  // WebP needs at least 12 bytes: "RIFF", four size bytes, then "WEBP" at offset 8.
  if (content.size() >= 12 && content.starts_with("RIFF") && content.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  std::string_view text = content;
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
    // The tag must be followed by '>' or whitespace, so "<header" isn't taken for "<head", and
    // text ending right after the tag is not HTML.
    if (starts_with_ci(text, tag) && text.size() > tag.size() &&
        (text[tag.size()] == '>' || std::isspace(static_cast<unsigned char>(text[tag.size()])))) {
      return "text/html";
    }
  }
  return std::nullopt;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  // The buffer holds exactly the recorded size: a stream decoding to more fails, and one decoding
  // to fewer leaves size short, so either way nothing is returned.
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(file.stored.size(),
                                        reinterpret_cast<const uint8_t*>(file.stored.data()), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
  return out;
}

}  // namespace

const EmbeddedFile* EmbeddedPage::find(std::string_view path) const {
  if (slots.empty()) return nullptr;
  // The perfect hash gives each stored path its own slot, so one probe suffices; the path
  // comparison still refuses an unknown path that lands on an occupied slot.
  const std::int32_t index = slots[page_key_hash(seed, path) % slots.size()];
  if (index < 0) return nullptr;
  const EmbeddedFile& file = files[static_cast<std::size_t>(index)];
  return file.path == path ? &file : nullptr;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after '%': "%2F" becomes '/', while "%zz" or a cut-off "%4"
    // is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string page_content_type(std::string_view path, std::string_view content) {
  if (!ends_with_ci(path, ".svg")) {
    if (auto sniffed = sniff(content)) return *sniffed;
  }
  // The first matching extension wins; a path like "data.bin" falls through to the generic binary
  // type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kByExtension{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".json", "application/json"},
      {".png", "image/png"},
  }};
  for (const auto& [extension, type] : kByExtension) {
    if (ends_with_ci(path, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

namespace {

// The file a request path names, with the fallbacks, and the path its type is judged by.
struct Resolved {
  const EmbeddedFile* file;
  std::string path;
};

std::optional<Resolved> resolve(const EmbeddedPage& page, std::string_view request_path) {
  std::string_view raw = request_path;
  // One trailing slash is dropped, so "/docs/" tries "/docs", "/docs.html", "/docs/index.html",
  // then "/index.html"; "/" becomes "index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    // Only one leading '/' is removed and one is added back for each lookup, so "//a" still looks
    // up "//a".
    path.erase(0, 1);
  }

  const EmbeddedFile* file = page.find("/" + path);
  if (file == nullptr) file = page.find("/" + path + ".html");
  if (file == nullptr) file = page.find("/" + path + "/index.html");
  // This last fallback lets any unknown path answer with the entry page, while `path` keeps the
  // name asked for, which decides the type.
  if (file == nullptr) file = page.find("/index.html");
  if (file == nullptr) return std::nullopt;
  return Resolved{file, std::move(path)};
}

}  // namespace

std::optional<ServedFile> serve_page_file(const EmbeddedPage& page, std::string_view request_path) {
  auto resolved = resolve(page, request_path);
  if (!resolved) return std::nullopt;
  auto body = decompress(*resolved->file);
  if (!body) return std::nullopt;
  std::string type = page_content_type(resolved->path, *body);
  return ServedFile{std::move(*body), std::move(type)};
}

PageFileCache::PageFileCache(const EmbeddedPage& page) : page_(page), decoded_(page.files.size()) {}

std::optional<PageFileCache::Served> PageFileCache::serve(std::string_view request_path) {
  auto resolved = resolve(page_, request_path);
  if (!resolved) return std::nullopt;
  // The file points into page_.files, so its distance from data() is its index in decoded_, which
  // the constructor sized to match.
  const auto index = static_cast<std::size_t>(resolved->file - page_.files.data());
  auto& body = decoded_[index];
  if (!body) {
    // A failed decode is not stored, so a later request for the same file tries again.
    body = decompress(*resolved->file);
    if (!body) return std::nullopt;
  }
  // The type also depends on the path asked for (a fallback may answer for a ".svg" path).
  return Served{*body, page_content_type(resolved->path, *body)};
}

}  // namespace kvt
