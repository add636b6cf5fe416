/*
 * Finds ZIP archives under a folder and extracts each into its own stem-named sub-folder of a
 * common target, reporting progress on the console. ZipScan walks a listing and recurses depth
 * first when asked, remembering each folder it entered by device and inode so that link loops are
 * entered only once. extract_all_zips_in_folder checks the folder, collects the archives and
 * creates the target, then extracts each one with overwriting and optionally deletes it. Any
 * failed archive turns the whole summary into an error that carries the per-archive details.
 */
#include "downloads/zip/folder_extraction.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "downloads/zip/extract_zip.hpp"
#include "downloads/zip/name_text.hpp"
#include "downloads/zip/zip_error.hpp"
#include "downloads/zip/zip_signature.hpp"
#include "runtime/console.hpp"
#include "runtime/errno_text.hpp"

namespace kvt {
namespace fs = std::filesystem;

namespace {

// A folder by device and inode, whatever path (or symbolic link) reached it.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// Folds the device into the inode value, so that equal inode numbers on different devices usually
// hash apart.
struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.device) *
                                          0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(id.inode));
  }
};

// stat follows symbolic links, so a link to a folder yields the folder's own identity; a failing
// stat gives nullopt.
std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// One scan: each folder is entered once, so links that lead back into the tree (loop -> .) add
// nothing; every archive path found is listed, a link to an archive included.
class ZipScan {
 public:
  explicit ZipScan(std::vector<fs::path>& archives) : archives_(archives) {}

  Status scan(const fs::path& folder, FolderScan how) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};
    // A folder whose identity cannot be read is still scanned, just not recorded, so it could be
    // entered again.
    if (auto id = identity_of(folder); id && !visited_folders_.insert(*id).second) return {};
    fs::directory_iterator listing(folder, error);
    if (error) return fail(error.message());
    for (const fs::directory_iterator end; listing != end;) {
      // The path is joined to `folder` as the scan reached it, so an archive found through a
      // linked folder is listed under the link's path.
      const fs::path path = folder / listing->path().filename();
      std::error_code ignored;
      // Errors from these checks are ignored: an entry that cannot be examined is skipped. In a
      // top-level scan a sub-folder fails the regular-file test and adds nothing.
      if (how == FolderScan::Recursive && fs::is_directory(path, ignored)) {
        // A failure in a sub-folder ends the whole scan; archives appended before it stay in the
        // vector.
        KVT_TRY(scan(path, how));
      } else if (fs::is_regular_file(path, ignored) && is_zip_file(path.string())) {
        archives_.push_back(path);
      }
      // Incrementing with an error code, rather than ++, turns a listing failure into a Status
      // instead of an exception.
      listing.increment(error);
      if (error) return fail(error.message());
    }
    return {};
  }

 private:
  std::vector<fs::path>& archives_;
  std::unordered_set<FileIdentity, FileIdentityHash> visited_folders_;
};

}  // namespace

Status collect_zip_files(const fs::path& folder, std::vector<fs::path>& archives, FolderScan scan) {
  return ZipScan(archives).scan(folder, scan);
}

Result<std::string> extract_all_zips_in_folder(const std::string& folder_path,
                                               const std::string& extract_to, FolderScan scan,
                                               ArchiveAfterwards afterwards) {
  // The system would read a path only up to a NUL: nothing exists at one that holds it.
  struct stat info {};
  // Only existence is checked here. A plain file passes, collect_zip_files then adds nothing, and
  // the empty check below reports it.
  if (folder_path.find('\0') != std::string::npos || ::stat(folder_path.c_str(), &info) != 0) {
    return fail("目录不存在: " + folder_path);
  }
  console::out("📁 扫描目录中的ZIP文件: " + folder_path);

  std::vector<fs::path> archives;
  if (auto scanned = collect_zip_files(folder_path, archives, scan); !scanned) {
    return fail("扫描文件失败: " + scanned.error());
  }
  // Finding no archives is an error, not an empty success.
  if (archives.empty()) return fail("目录中没有找到ZIP文件");
  console::out("找到 " + std::to_string(archives.size()) + " 个ZIP文件");

  if (extract_to.find('\0') != std::string::npos) {
    return fail("创建解压目录失败: " + std::string(kNulInPath));
  }
  std::error_code error;
  fs::create_directories(extract_to, error);
  if (error) return fail("创建解压目录失败: " + error.message());

  std::int32_t succeeded = 0;
  std::int32_t failed = 0;
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const fs::path& archive = archives[i];
    const std::string archive_text = zip::utf8_lossy(archive.string());
    console::out("");
    console::out("[" + std::to_string(i + 1) + "/" + std::to_string(archives.size()) +
                 "] 解压: " + archive_text);
    // Each archive goes into extract_to joined with its stem, replacing files that are already
    // there.
    auto summary = extract_zip(archive_text, extract_to, ExistingFiles::Replace,
                               TargetFolder::ArchiveSubfolder);
    if (!summary) {
      console::out("❌ 解压失败: " + summary.error());
      ++failed;
      failures.push_back(archive_text + ": " + summary.error());
      continue;
    }
    console::out("✅ " + *summary);
    ++succeeded;
    if (afterwards == ArchiveAfterwards::Delete) {
      // remove returns false without an error when the file is already gone; that case gets its
      // own message.
      if (fs::remove(archive, error) && !error) {
        console::out("🗑️ 已删除原始ZIP文件");
      } else {
        console::out("⚠️ 删除ZIP文件失败: " +
                     (error ? error.message() : "file vanished"));
      }
    }
  }

  std::string report = "批量解压完成！成功: " + std::to_string(succeeded) +
                       " 个，失败: " + std::to_string(failed) + " 个\n解压目录: " + extract_to;
  // With any failure the report itself becomes the error text, so the counts and details reach the
  // caller only through the error.
  if (failures.empty()) return report;
  report += "\n错误详情:";
  for (const auto& line : failures) report += "\n" + line;
  return fail(report);
}

}  // namespace kvt
