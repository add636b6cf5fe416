// libFuzzer target over the archive reader and one archive's extraction. It checks that
// nothing crashes, that accepted entry names stay relative and never climb, and that an
// extraction writes only regular files and folders inside its target.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "downloads/zip/byte_source.hpp"
#include "downloads/zip/entry_path.hpp"
#include "downloads/zip/extract_zip.hpp"
#include "downloads/zip/zip_archive.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kContentBudget = 16 * 1024 * 1024;
constexpr std::size_t kEntryBudget = 256;

fs::path sandbox;

void check_name(const std::string& name) {
  const auto relative = kvt::zip::entry_relative_path(name);
  if (!relative) return;
  if (relative->is_absolute() || relative->has_root_name() || relative->has_root_directory()) {
    std::abort();
  }
  for (const auto& part : *relative) {
    if (part == ".." || part == ".") std::abort();
  }
}

// Reads every entry within the budget; false when the budget ran out.
bool read_everything(std::span<const std::uint8_t> bytes) {
  kvt::zip::MemorySource source(bytes);
  auto archive = kvt::zip::ZipArchive::open(source);
  if (!archive) return true;
  if (archive->size() > kEntryBudget) return false;
  std::uint64_t budget = kContentBudget;
  std::array<std::uint8_t, 8192> buffer{};
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) continue;
    check_name(entry->name());
    for (;;) {
      auto n = entry->read(buffer);
      if (!n || *n == 0) break;
      if (*n > budget) return false;
      budget -= *n;
    }
  }
  return true;
}

void check_extraction_stays_inside(const fs::path& archive, const fs::path& target) {
  for (const auto& item : fs::recursive_directory_iterator(sandbox)) {
    const fs::path& path = item.path();
    if (path == archive || path == target) continue;
    const auto inside = std::mismatch(target.begin(), target.end(), path.begin(), path.end());
    if (inside.first != target.end()) std::abort();  // written outside the target
    if (item.is_symlink() || !(item.is_regular_file() || item.is_directory())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The extractor's progress lines would drown the fuzzer's own output.
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  std::string pattern = (fs::temp_directory_path() / "kvt-zip-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  sandbox = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (!read_everything(bytes)) return 0;  // too big to extract on every run

  const fs::path archive = sandbox / "in.zip";
  const fs::path target = sandbox / "out";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)kvt::extract_zip(archive.string(), target.string(), kvt::ExistingFiles::Replace,
                         kvt::TargetFolder::Given);
  check_extraction_stays_inside(archive, target);
  std::error_code ignored;
  fs::remove_all(target, ignored);
  return 0;
}
