/*
 * Checks the page bundled into the binary: its file table, the sharing of identical contents, its
 * script hashes, and how request paths map to files and content types. Served bodies are compared
 * with the fixture files on disk. Both serve_page_file and PageFileCache are checked, and they
 * must give the same answers.
 */
#include "framework/api/embedded_page.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kvt {
namespace {

// Reads a fixture file whole, in binary mode so bytes compare exactly; a missing file gives an
// empty string.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(KVT_PAGE_FIXTURE) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EmbeddedPage, EveryFileIsFoundByItsPathAndNothingElse) {
  const EmbeddedPage& page = embedded_page();
  // The fixture holds eleven files.
  EXPECT_EQ(page.files.size(), 11u);
  for (const auto& file : page.files) {
    const EmbeddedFile* found = page.find(file.path);
    ASSERT_NE(found, nullptr) << file.path;
    EXPECT_EQ(found->path, file.path);
  }
  // Lookup is exact: paths carry a leading slash, case counts, and folders and unlisted names are
  // absent.
  for (std::string_view absent : {"", "/", "index.html", "/INDEX.HTML", "/assets", "/nope.js"}) {
    EXPECT_EQ(page.find(absent), nullptr) << absent;
  }
}

TEST(EmbeddedPage, IdenticalContentsShareOneStoredCopy) {
  const EmbeddedPage& page = embedded_page();
  // Pointers into the stored data are compared, so identical files must share storage while
  // different ones do not.
  EXPECT_EQ(page.find("/dot.png")->stored.data(), page.find("/img/dot.png")->stored.data());
  EXPECT_EQ(page.find("/assets/app.js")->stored.data(),
            page.find("/assets/copy.js")->stored.data());
  EXPECT_NE(page.find("/index.html")->stored.data(), page.find("/page.html")->stored.data());
}

TEST(EmbeddedPage, ScriptsCarryTheirSha256InPolicySourceForm) {
  const EmbeddedPage& page = embedded_page();
  ASSERT_EQ(page.script_hashes.size(), 2u);
  EXPECT_EQ(page.script_hashes[0], "'sha256-b0wRP1l0lEIqepjFcKQDB8dAOfMM9dfLe8+hte1QwXg='");
  // Both entries are equal, each a quoted value in sha256- form.
  EXPECT_EQ(page.script_hashes[1], page.script_hashes[0]);
}

TEST(EmbeddedPage, ServesPathsWithTheirFallbacksAndTypes) {
  struct Case {
    std::string request, file, type;
  };
  // Requests are percent-decoded, lose a trailing slash, try an .html suffix and a folder's
  // index.html, and otherwise fall back to index.html. An unknown extension gives
  // application/octet-stream.
  const std::vector<Case> cases = {
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/mainApp", "index.html", "text/html"},
      {"/assets/missing.js", "index.html", "text/html"},  // sniffed: the fallback is HTML
      {"/assets/app.js", "assets/app.js", "text/javascript"},
      {"/assets/app.js/", "assets/app.js", "text/javascript"},
      {"/page", "page.html", "text/html"},
      {"/sub", "sub/index.html", "text/html"},
      {"/sub/", "sub/index.html", "text/html"},
      {"/img/dot.png", "img/dot.png", "image/png"},
      {"/logo.svg", "logo.svg", "image/svg+xml"},  // not sniffed, whatever it holds
      {"/data.json", "data.json", "application/json"},
      {"/favicon.ico", "favicon.ico", "image/vnd.microsoft.icon"},
      {"/with%20space.txt", "with space.txt", "application/octet-stream"},
      {"/%69ndex.html", "index.html", "text/html"},
  };
  PageFileCache cache(embedded_page());
  for (const auto& c : cases) {
    auto served = serve_page_file(embedded_page(), c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->body, fixture(c.file)) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    // The cache must agree with the uncached call for every request.
    auto cached = cache.serve(c.request);
    ASSERT_TRUE(cached) << c.request;
    EXPECT_EQ(cached->body, fixture(c.file)) << c.request;
    EXPECT_EQ(cached->content_type, c.type) << c.request;
  }
}

TEST(EmbeddedPage, TheCacheDecodesEachFileOnce) {
  PageFileCache cache(embedded_page());
  const auto first = cache.serve("/assets/app.js");
  ASSERT_TRUE(first);
  // Every later request, by any path that leads to the file, gets the same decoded bytes.
  for (std::string_view again : {"/assets/app.js", "/assets/app.js/", "/assets/%61pp.js"}) {
    auto served = cache.serve(again);
    ASSERT_TRUE(served) << again;
    // Equal data pointers show the bytes decoded on the first request are reused.
    EXPECT_EQ(served->body.data(), first->body.data()) << again;
  }
  // A fallback's type follows the path asked for, not the first answer for the file.
  EXPECT_EQ(cache.serve("/")->content_type, "text/html");
  // The body is index.html, but the .svg request keeps the SVG type, since SVG is not sniffed.
  EXPECT_EQ(cache.serve("/missing.svg")->content_type, "image/svg+xml");
  EXPECT_EQ(cache.serve("/")->content_type, "text/html");
  EXPECT_EQ(cache.serve("/missing.svg")->body.data(), cache.serve("/")->body.data());
}

TEST(EmbeddedPage, ContentTypeFromSignatureBeforeExtension) {
  // A PNG signature overrides the .js extension, and an HTML doctype after leading spaces
  // overrides .css. An .svg path keeps its type, and "<htmlx" is not taken for HTML.
  EXPECT_EQ(page_content_type("/a.js", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(page_content_type("/a.css", "  <!DOCTYPE html>"), "text/html");
  EXPECT_EQ(page_content_type("/a.css", "body{}"), "text/css");
  EXPECT_EQ(page_content_type("/a.svg", "<html>"), "image/svg+xml");
  EXPECT_EQ(page_content_type("/a", "<htmlx"), "application/octet-stream");
}

TEST(EmbeddedPage, PercentDecodingKeepsBrokenEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  // Invalid or cut-short escapes stay as written; lowercase hex decodes, and escaped bytes form
  // UTF-8 text.
  EXPECT_EQ(percent_decode("%zz%2"), "%zz%2");
  EXPECT_EQ(percent_decode("%e4%ba%91"), "云");
}

}  // namespace
}  // namespace kvt
