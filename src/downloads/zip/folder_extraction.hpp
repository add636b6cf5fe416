#pragma once
// Extraction of every archive found in a folder into one common target folder.

#include <filesystem>
#include <string>
#include <vector>

#include "downloads/zip/extraction_options.hpp"
#include "runtime/result.hpp"

namespace kvt {

// Appends the ZIP archives (by signature, whatever their extension) found in `folder`, in
// listing order, scanning sub-folders depth first when the scan is recursive. Each folder is
// entered once and each archive listed once (by device and inode), however many links lead to them.
// A path that is not a folder adds nothing. The error is the file system's message; what was found
// before it stays.
Status collect_zip_files(const std::filesystem::path& folder,
                         std::vector<std::filesystem::path>& archives, FolderScan scan);

// Extracts each archive into `extract_to` joined with its stem, overwriting; the reply is the
// batch summary, or an error that carries it with the failed archives' details.
Result<std::string> extract_all_zips_in_folder(const std::string& folder_path,
                                               const std::string& extract_to, FolderScan scan,
                                               ArchiveAfterwards afterwards);

}  // namespace kvt
