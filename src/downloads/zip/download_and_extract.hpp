#pragma once
// Fetches one archive over HTTP(S), saves it, extracts it and by default deletes it.

#include <string>

#include "downloads/zip/extraction_options.hpp"
#include "runtime/result.hpp"
#include "runtime/runtime.hpp"

namespace kvt {

// The reply is "下载并解压完成！", a line feed and the extraction summary.
Task<Result<std::string>> download_and_extract(Runtime& runtime, std::string url,
                                               std::string download_dir, std::string extract_to,
                                               ArchiveAfterwards afterwards,
                                               ExistingFiles existing);

}  // namespace kvt
