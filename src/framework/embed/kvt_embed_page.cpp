// Turns a built page folder into a C++ source holding its files: each content compressed with
// Brotli once (identical contents share a copy), a perfect-hash table of the paths, and the
// SHA-256 of every script in policy-source form.
//
//   kvt_embed_page <page-dir> <out.cpp>
//   kvt_embed_page --bytes <function-name> <file> <out.cpp>   (a raw byte array, uncompressed)

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/api/embedded_page.hpp"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Writes only when the text changed, so an unchanged page does not recompile.
bool write_if_changed(const fs::path& path, const std::string& text) {
  if (auto old = read_all(path); old && *old == text) return true;
  fs::create_directories(path.parent_path());
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  std::error_code error;
  fs::rename(temp, path, error);
  return !error;
}

std::string compress(const std::string& content) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                             content.size(), reinterpret_cast<const uint8_t*>(content.data()),
                             &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string script_hash(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr)) {
    throw std::runtime_error("sha256 failed");
  }
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                      static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// A C++ string literal of any bytes: octal escapes are never ambiguous with what follows.
std::string literal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + bytes.size() / 16 + 8);
  out += "\"";
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    if (std::isalnum(c) || c == ' ' || c == '.' || c == ',' || c == '/' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
      column += 4;
    }
    if (column >= 96) {
      out += "\"\n    \"";
      column = 0;
    }
  }
  out += "\"";
  return out;
}

std::string cxx_string(std::string_view text) {
  return literal(text);
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
};

PerfectHash build_hash(const std::vector<std::string>& keys) {
  std::size_t slot_count = std::max<std::size_t>(1, keys.size() * 2);
  for (;;) {
    for (std::uint64_t seed = 0; seed < 100000; ++seed) {
      std::vector<std::int32_t> slots(slot_count, -1);
      bool collision = false;
      for (std::size_t i = 0; i < keys.size() && !collision; ++i) {
        auto& slot = slots[kvt::page_key_hash(seed, keys[i]) % slot_count];
        collision = slot >= 0;
        slot = static_cast<std::int32_t>(i);
      }
      if (!collision) return {seed, std::move(slots)};
    }
    slot_count *= 2;
  }
}

int embed_page(const fs::path& dir, const fs::path& out_path) {
  if (!fs::is_directory(dir)) {
    std::cerr << "kvt_embed_page: not a folder: " << dir << "\n";
    return 1;
  }
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());

  struct File {
    std::string key;
    std::size_t blob;
    std::size_t size;
  };
  std::vector<File> files;
  std::vector<std::string> blobs;
  std::map<std::string, std::size_t> blob_of_content;
  std::vector<std::string> hashes;
  for (const auto& path : paths) {
    auto content = read_all(path);
    if (!content) {
      std::cerr << "kvt_embed_page: cannot read " << path << "\n";
      return 1;
    }
    std::string key = "/" + fs::relative(path, dir).generic_string();
    auto [it, fresh] = blob_of_content.try_emplace(*content, blobs.size());
    if (fresh) blobs.push_back(compress(*content));
    files.push_back({std::move(key), it->second, content->size()});
    if (path.extension() == ".js") hashes.push_back(script_hash(*content));
  }
  std::vector<std::string> keys;
  for (const auto& f : files) keys.push_back(f.key);
  const PerfectHash hash = build_hash(keys);

  std::ostringstream src;
  src << "// Generated by kvt_embed_page from the page folder; do not edit.\n"
         "#include <iterator>\n\n#include \"framework/api/embedded_page.hpp\"\n\n"
         "namespace kvt {\nnamespace {\n\n";
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    src << "constexpr char kBlob" << i << "[] =\n    " << literal(blobs[i]) << ";\n\n";
  }
  src << "constexpr EmbeddedFile kFiles[] = {\n";
  for (const auto& f : files) {
    src << "    {" << cxx_string(f.key) << ", {kBlob" << f.blob << ", sizeof(kBlob" << f.blob
        << ") - 1}, " << f.size << "},\n";
  }
  if (files.empty()) src << "    {\"\", {}, 0},\n";
  src << "};\n\nconstexpr std::int32_t kSlots[] = {";
  for (std::size_t i = 0; i < hash.slots.size(); ++i) src << (i ? ", " : "") << hash.slots[i];
  src << "};\n\n";
  src << "constexpr std::string_view kScriptHashes[] = {";
  for (const auto& h : hashes) src << "\n    " << cxx_string(h) << ",";
  if (hashes.empty()) src << "\"\"";
  src << "};\n\n}  // namespace\n\n";
  src << "const EmbeddedPage& embedded_page() {\n"
      << "  static constexpr EmbeddedPage page{std::span(kFiles, " << files.size() << "), kSlots, "
      << hash.seed << "ull, std::span(kScriptHashes, " << hashes.size()
      << ")};\n  return page;\n}\n\n}  // namespace kvt\n";

  if (!write_if_changed(out_path, src.str())) {
    std::cerr << "kvt_embed_page: cannot write " << out_path << "\n";
    return 1;
  }
  std::size_t stored = 0;
  for (const auto& blob : blobs) stored += blob.size();
  std::size_t content = 0;
  for (const auto& f : files) content += f.size;
  std::cout << "kvt_embed_page: " << dir.string() << ": " << files.size() << " files, " << stored
            << " bytes stored (Brotli) for " << content << " bytes\n";
  return 0;
}

int embed_bytes(const std::string& function, const fs::path& file, const fs::path& out_path) {
  auto content = read_all(file);
  if (!content) {
    std::cerr << "kvt_embed_page: cannot read " << file << "\n";
    return 1;
  }
  // "a::b::name" → namespace a::b { ... name() }
  const auto split = function.rfind("::");
  const std::string ns = split == std::string::npos ? "" : function.substr(0, split);
  const std::string name = split == std::string::npos ? function : function.substr(split + 2);
  std::ostringstream src;
  src << "// Generated by kvt_embed_page; do not edit.\n#include <span>\n\n";
  if (!ns.empty()) src << "namespace " << ns << " {\n\n";
  src << "namespace {\nconstexpr char kBytes[] =\n    " << literal(*content) << ";\n}\n\n"
      << "std::span<const unsigned char> " << name << "() {\n"
      << "  return {reinterpret_cast<const unsigned char*>(kBytes), sizeof(kBytes) - 1};\n}\n";
  if (!ns.empty()) src << "\n}  // namespace " << ns << "\n";
  return write_if_changed(out_path, src.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string_view(argv[1]) == "--bytes") {
      return embed_bytes(argv[2], argv[3], argv[4]);
    }
    if (argc == 3) return embed_page(argv[1], argv[2]);
    std::cerr << "usage: kvt_embed_page <page-dir> <out.cpp>\n"
                 "       kvt_embed_page --bytes <function> <file> <out.cpp>\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "kvt_embed_page: " << e.what() << "\n";
    return 1;
  }
}
