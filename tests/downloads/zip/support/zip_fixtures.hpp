#pragma once
// Fixture archives for the ZIP tests: hand-built bytes for the cases no tool writes, and
// Python's zipfile or 7z for real encoders. Everything lands in a scratch folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvt::zip_testing {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(std::string_view text);
void write_bytes(const fs::path& path, const Bytes& bytes);
Bytes read_bytes(const fs::path& path);
std::string read_text(const fs::path& path);

// Deterministic content: `size` bytes of random-looking data or of repetitive text.
Bytes random_bytes(std::size_t size, std::uint32_t seed);
Bytes text_bytes(std::size_t size, std::uint32_t seed);

std::uint32_t crc32_of(const Bytes& bytes);

// One entry of a hand-built archive. `data` is written as given (already compressed when
// `method` is not 0); crc32 and size describe the uncompressed content.
struct RawEntry {
  std::string name;  // raw name bytes
  Bytes data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
  Bytes central_extra = {};
};

RawEntry stored_entry(std::string name, const Bytes& content, std::uint16_t flags = 0);
RawEntry zstd_entry(std::string name, const Bytes& content);

struct RawArchiveOptions {
  bool zip64 = false;  // ZIP64 extra fields, ZIP64 end record and locator
  Bytes prefix = {};   // bytes in front of the archive (a self-extractor's stub)
};

Bytes build_archive(const std::vector<RawEntry>& entries, const RawArchiveOptions& options = {});

// Runs a program (no shell) and returns its exit status.
int run_program(const std::vector<std::string>& argv);

struct ToolEntry {
  std::string method;  // stored, deflate, bzip2, lzma
  std::string name;
  Bytes content;
  bool directory = false;
};

// Writes `output` with Python's zipfile; false when python3 failed.
bool python_zip(const fs::path& output, const std::vector<ToolEntry>& entries,
                const fs::path& scratch);

// Writes `output` from the files under `folder` with 7z; `switches` such as "-mm=Deflate64".
bool seven_zip(const fs::path& output, const fs::path& folder,
               const std::vector<std::string>& switches);

// A scratch folder removed on destruction.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

}  // namespace kvt::zip_testing
