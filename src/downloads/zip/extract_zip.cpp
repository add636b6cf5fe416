#include "downloads/zip/extract_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "downloads/zip/byte_source.hpp"
#include "downloads/zip/entry_path.hpp"
#include "downloads/zip/zip_error.hpp"
#include "downloads/zip/zip_signature.hpp"
#include "runtime/console.hpp"
#include "runtime/errno_text.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/write_all.hpp"

namespace kvt {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBuffer = 8 * 1024;  // one read (and CRC step) of an entry
// What a file receives in one write. Fewer writes cost less than one per piece, but the kernel
// copies each write out of this buffer: at 64 KiB it is still in the processor's cache, at
// 256 KiB and more it is not, and the copy then takes longer than the calls it saves.
constexpr std::size_t kWriteBuffer = 64 * 1024;

// Follows links, like every existence test here: a dangling link is nothing.
bool exists_at(const fs::path& path) {
  struct stat info {};
  return !has_nul(path.native()) && ::stat(path.c_str(), &info) == 0;
}

Status make_directories(const fs::path& path) {
  if (has_nul(path.native())) return fail(std::string(kNulInPath));
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return fail(error.message());
  return {};
}

// The folder the entries go to: the base, or the base joined with the archive's stem.
fs::path target_folder(const std::string& archive_path, const std::string& base_folder,
                       TargetFolder folder) {
  if (folder == TargetFolder::Given) return fs::path(base_folder);
  const fs::path archive(archive_path);
  std::string stem;
  if (archive.has_filename() && archive.filename() != "." && archive.filename() != "..") {
    stem = archive.stem().string();
  }
  if (stem.empty()) stem = "extracted";
  return fs::path(base_folder) / stem;
}

}  // namespace

Status write_file_bytes(zip::ZipEntry& entry, const fs::path& output,
                        std::vector<std::uint8_t>& buffer) {
  const std::string shown = output.string();
  if (has_nul(output.native()))
    return fail("创建文件 " + shown + " 失败: " + std::string(kNulInPath));
  const UniqueFd file(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return fail("创建文件 " + shown + " 失败: " + errno_text(errno));

  // The entry is read in 8 KiB pieces straight into the write buffer, which goes to the file
  // when it is full and at the entry's end.
  buffer.resize(std::max(buffer.size(), kWriteBuffer));
  std::size_t filled = 0;
  for (;;) {
    const std::size_t room = std::min(kCopyBuffer, buffer.size() - filled);
    auto n = entry.read(std::span(buffer).subspan(filled, room));
    if (!n) {
      // What was read before the failure stays on disk, as it would unbuffered.
      (void)write_all(file.get(), std::span(buffer).first(filled));
      return fail("写入文件 " + shown + " 失败: " + n.error());
    }
    if (*n == 0) break;
    filled += *n;
    if (filled == buffer.size()) {
      if (auto written = write_all(file.get(), std::span(buffer).first(filled)); !written) {
        return fail("写入文件 " + shown + " 失败: " + written.error());
      }
      filled = 0;
    }
  }
  if (auto written = write_all(file.get(), std::span(buffer).first(filled)); !written) {
    return fail("写入文件 " + shown + " 失败: " + written.error());
  }
  return {};
}

Status write_file_bytes(zip::ZipEntry& entry, const fs::path& output) {
  std::vector<std::uint8_t> buffer;
  return write_file_bytes(entry, output, buffer);
}

Result<std::string> extract_zip(const std::string& archive_path, const std::string& base_folder,
                                ExistingFiles existing, TargetFolder folder) {
  if (!exists_at(archive_path)) return fail("ZIP文件不存在: " + archive_path);
  if (!is_zip_file(archive_path)) return fail("不是有效的ZIP文件: " + archive_path);
  console::out("开始解压ZIP文件: " + archive_path);

  const UniqueFd file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return fail("无法打开ZIP文件: " + errno_text(errno));
  auto source = zip::FileSource::from_descriptor(file.get());
  if (!source) return fail("无效的ZIP文件格式: i/o error: " + source.error());
  auto archive = zip::ZipArchive::open(*source);
  if (!archive) return fail("无效的ZIP文件格式: " + archive.error());
  console::out("ZIP文件包含 " + std::to_string(archive->size()) + " 个条目");

  const fs::path target = target_folder(archive_path, base_folder, folder);
  if (auto made = make_directories(target); !made) {
    return fail("无法创建目录 " + target.string() + ": " + made.error());
  }

  std::int32_t extracted = 0;
  std::int32_t skipped = 0;
  std::vector<std::string> errors;
  std::vector<std::uint8_t> write_buffer(kWriteBuffer);
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) {
      errors.push_back("条目 " + std::to_string(i) + ": 读取失败 - " + entry.error());
      continue;
    }
    const std::string& name = entry->name();
    const auto relative = zip::entry_relative_path(name);
    if (!relative) {
      ++skipped;
      continue;
    }
    const fs::path output = target / *relative;

    if (zip::is_directory_name(name)) {
      if (exists_at(output)) {
        ++skipped;
      } else if (auto made = make_directories(output); made) {
        ++extracted;
      } else {
        errors.push_back("目录 " + name + ": 创建失败 - " + made.error());
      }
      continue;
    }

    if (existing == ExistingFiles::Keep && exists_at(output)) {
      ++skipped;
      continue;
    }
    if (const fs::path parent = output.parent_path(); !exists_at(parent)) {
      if (auto made = make_directories(parent); !made) {
        return fail("创建父目录失败: " + made.error());
      }
    }
    if (auto written = write_file_bytes(*entry, output, write_buffer); written) {
      ++extracted;
    } else {
      errors.push_back("文件 " + name + ": 解压失败 - " + written.error());
    }
  }

  std::string summary;
  if (errors.empty()) {
    summary = "✅ 解压完成！解压 " + std::to_string(extracted) + " 个文件，跳过 " +
              std::to_string(skipped) + " 个文件";
  } else {
    summary = "⚠️ 解压完成但有错误！解压 " + std::to_string(extracted) +
              " 个文件，跳过 " + std::to_string(skipped) +
              " 个文件，错误: " + std::to_string(errors.size()) + " 个";
  }
  console::out(summary);
  if (!errors.empty()) {
    console::out("详细错误:");
    for (const auto& error : errors) console::out("  - " + error);
  }
  return summary;
}

}  // namespace kvt
