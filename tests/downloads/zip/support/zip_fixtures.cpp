/*
 * Builds the fixtures the ZIP tests read: file helpers, deterministic content generators, CRC-32
 * via zlib, and entries stored raw or compressed with zstd. build_archive lays those entries out
 * as a complete archive byte image. External encoders run through run_program, which spawns
 * without a shell and discards stdout, so python_zip and seven_zip only report whether the tool
 * exited with 0. ScratchFolder creates a unique temporary folder and removes it on destruction,
 * ignoring errors.
 */
#include "zip_fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace kvt::zip_testing {
namespace {

// Every multi-byte field is written low byte first: put16 of 0x1234 appends 0x34 then 0x12. put32
// and put64 are composed from the smaller writers, and put16 keeps only the low 16 bits of v.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(Bytes& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}
void append(Bytes& out, const std::string& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

Bytes to_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Parent folders are created first so tests can write deep paths in one call; an existing file is
// truncated.
void write_bytes(const fs::path& path, const Bytes& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const fs::path& path) {
  const Bytes bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The same seed always yields the same bytes, since std::mt19937 is fully specified by the
// standard. Each byte is the low 8 bits of one draw.
Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Appends whole words until size is reached, then trims the last word, so the result is exactly
// size bytes. The longest word is 10 bytes, so the reserve of size + 16 covers the overshoot.
Bytes text_bytes(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"order ",     "picture ", "custom ", "name ", "gift ",
                                       "engraving ", "colour ",  "size ",   "\n",    "2026 "};
  std::mt19937 gen(seed);
  Bytes out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::string_view word = kWords[gen() % 10];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

std::uint32_t crc32_of(const Bytes& bytes) {
  return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

// Method 0 keeps the content unchanged, so data and the uncompressed size describe the same bytes.
RawEntry stored_entry(std::string name, const Bytes& content, std::uint16_t flags) {
  return RawEntry{std::move(name), content, 0, flags, crc32_of(content), content.size()};
}

// Compresses at level 3 into a buffer sized by ZSTD_compressBound, then trims it to the bytes
// produced. The CRC and size still describe the uncompressed content.
RawEntry zstd_entry(std::string name, const Bytes& content) {
  Bytes packed(ZSTD_compressBound(content.size()));
  const std::size_t n =
      ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd compression failed");
  packed.resize(n);
  return RawEntry{std::move(name), packed, 93, 0, crc32_of(content), content.size()};
}

Bytes build_archive(const std::vector<RawEntry>& entries, const RawArchiveOptions& options) {
  Bytes archive;
  Bytes directory;
  const std::uint32_t version = options.zip64 ? 45 : 20;
  for (const auto& e : entries) {
    // offset is where this entry's local header starts within the archive image; the central
    // directory entry records it.
    const std::uint64_t offset = archive.size();
    Bytes local_extra;
    // In ZIP64 mode the 32-bit size fields hold 0xFFFFFFFF and the real sizes move into an extra
    // field with id 1. The local header's field is 16 bytes, uncompressed then compressed size.
    // The central field is 24 bytes, adding the header offset.
    if (options.zip64) {
      put16(local_extra, 0x0001);
      put16(local_extra, 16);
      put64(local_extra, e.size);
      put64(local_extra, e.data.size());
    }
    put32(archive, 0x04034b50);
    put16(archive, version);
    put16(archive, e.flags);
    put16(archive, e.method);
    put16(archive, 0);
    put16(archive, 0x21);
    put32(archive, e.crc32);
    put32(archive, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.data.size()));
    put32(archive, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
    put16(archive, static_cast<std::uint32_t>(e.name.size()));
    put16(archive, static_cast<std::uint32_t>(local_extra.size()));
    append(archive, e.name);
    append(archive, local_extra);
    append(archive, e.data);

    // A caller-supplied central_extra comes first, and the ZIP64 field is appended after it.
    Bytes central_extra = e.central_extra;
    if (options.zip64) {
      put16(central_extra, 0x0001);
      put16(central_extra, 24);
      put64(central_extra, e.size);
      put64(central_extra, e.data.size());
      put64(central_extra, offset);
    }
    put32(directory, 0x02014b50);
    put16(directory, version);
    put16(directory, version);
    put16(directory, e.flags);
    put16(directory, e.method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, e.crc32);
    put32(directory, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.data.size()));
    put32(directory, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    put16(directory, static_cast<std::uint32_t>(central_extra.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    append(directory, e.name);
    append(directory, central_extra);
  }
  // The directory's offset is known only after all local records are written, which is why local
  // records and directory entries are built in two separate buffers.
  const std::uint64_t directory_at = archive.size();
  append(archive, directory);
  // The ZIP64 end record and its locator follow the directory. The record's size field is 44, the
  // byte count after that field: 2+2+4+4+8+8+8+8. The locator points back at record_at with a disk
  // count of 1.
  if (options.zip64) {
    const std::uint64_t record_at = archive.size();
    put32(archive, 0x06064b50);
    put64(archive, 44);
    put16(archive, 45);
    put16(archive, 45);
    put32(archive, 0);
    put32(archive, 0);
    put64(archive, entries.size());
    put64(archive, entries.size());
    put64(archive, directory.size());
    put64(archive, directory_at);
    put32(archive, 0x07064b50);
    put32(archive, 0);
    put64(archive, record_at);
    put32(archive, 1);
  }
  // The classic end record always closes the image. In ZIP64 mode its counts, size and offset are
  // all-ones, so a reader has to use the ZIP64 record.
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, options.zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put16(archive, options.zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put32(archive, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory.size()));
  put32(archive, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory_at));
  put16(archive, 0);

  // The prefix is prepended to the finished image without adjusting any stored offset, so every
  // offset stays relative to the image start rather than the file start.
  Bytes file = options.prefix;
  append(file, archive);
  return file;
}

// The argument pointers refer into argv, which outlives the spawn, and posix_spawnp searches PATH
// for args[0]. Stdout goes to /dev/null but stderr stays attached, so tool diagnostics still
// appear in test output. A failed spawn and an abnormal exit such as a signal both give -1.
int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each entry becomes one argument of the form method:name=source. Directories get an empty source;
// file content is first written to content-<index> under scratch so the script can read it.
bool python_zip(const fs::path& output, const std::vector<ToolEntry>& entries,
                const fs::path& scratch) {
  std::vector<std::string> argv = {"python3", KVT_ZIP_TEST_SUPPORT "/make_zip.py", output.string()};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string source;
    if (!entries[i].directory) {
      const fs::path file = scratch / ("content-" + std::to_string(i));
      write_bytes(file, entries[i].content);
      source = file.string();
    }
    argv.push_back(entries[i].method + ":" + entries[i].name + "=" + source);
  }
  return run_program(argv) == 0;
}

bool seven_zip(const fs::path& output, const fs::path& folder,
               const std::vector<std::string>& switches) {
  std::vector<std::string> argv = {"7z", "a", "-tzip", "-bd", "-y"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  argv.push_back(output.string());
  argv.push_back(folder.string() + "/*");
  return run_program(argv) == 0;
}

// mkdtemp replaces the XXXXXX in place and creates a folder with a unique name, throwing if it
// cannot.
ScratchFolder::ScratchFolder(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("kvt-zip-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Removal errors are swallowed through the error_code overload, so the destructor does not throw.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace kvt::zip_testing
