#pragma once
// Extraction of one archive into a folder, entry by entry, with a one-line summary.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "downloads/zip/extraction_options.hpp"
#include "downloads/zip/zip_archive.hpp"
#include "runtime/result.hpp"

namespace kvt {

// Unpacks `archive_path` into `base_folder`, or into its sub-folder named after the archive's
// stem. Per-entry failures are collected into the summary; the
// error is for failures of the whole archive.
Result<std::string> extract_zip(const std::string& archive_path, const std::string& base_folder,
                                ExistingFiles existing, TargetFolder folder);

// Creates (or truncates) `output` and copies the entry's content into it, read in 8 KiB pieces
// and written in runs of 64 KiB through `buffer` (grown to that size when smaller), which a
// caller extracting many entries keeps for all of them.
Status write_file_bytes(zip::ZipEntry& entry, const std::filesystem::path& output,
                        std::vector<std::uint8_t>& buffer);
Status write_file_bytes(zip::ZipEntry& entry, const std::filesystem::path& output);

}  // namespace kvt
