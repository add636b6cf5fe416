/*
 * Registers three commands in the command table. Each one is a task body that reads its named
 * arguments, turns the optional boolean flags into the extraction's option enums and returns the
 * operation's text reply as JSON. A failure leaves the task through KVT_CO_TRY_ASSIGN as the
 * command's error. Only the download command awaits anything; the other two call synchronous
 * functions inside the task.
 */
#include "downloads/zip/extraction_commands.hpp"

#include "downloads/zip/download_and_extract.hpp"
#include "downloads/zip/extract_zip.hpp"
#include "downloads/zip/folder_extraction.hpp"

namespace kvt {
namespace {

// The page's flags, as the extraction's choices.
ExistingFiles existing_files(bool overwrite) {
  return overwrite ? ExistingFiles::Replace : ExistingFiles::Keep;
}
ArchiveAfterwards archive_afterwards(bool delete_archive) {
  return delete_archive ? ArchiveAfterwards::Delete : ArchiveAfterwards::Keep;
}

}  // namespace

void register_extraction_commands(CommandTable& table) {
  // The extraction runs to its end inside the task: it has nothing to wait for.
  table.add({"extract_zip_file",
             {{"zipPath", ArgKind::String},
              {"extractTo", ArgKind::String},
              {"overwrite", ArgKind::OptionalBoolean},
              {"createSubdir", ArgKind::OptionalBoolean}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               // Without createSubdir the entries go into the sub-folder named after the archive's
               // stem, because the flag defaults to true; overwrite defaults to false, so existing
               // files are kept.
               KVT_CO_TRY_ASSIGN(
                   const std::string summary,
                   extract_zip(in.string("zipPath"), in.string("extractTo"),
                               existing_files(in.flag("overwrite", false)),
                               in.flag("createSubdir", true) ? TargetFolder::ArchiveSubfolder
                                                             : TargetFolder::Given));
               co_return Json(summary);
             })});
  // The whole batch runs synchronously inside the task, like a single extraction.
  table.add({"extract_all_zips_in_folder",
             {{"folderPath", ArgKind::String},
              {"extractTo", ArgKind::String},
              {"recursive", ArgKind::OptionalBoolean},
              {"deleteAfterExtract", ArgKind::OptionalBoolean}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               // Defaults are a top-level scan and keeping each archive; the batch always replaces
               // existing files (extract_all_zips_in_folder passes Replace itself).
               KVT_CO_TRY_ASSIGN(
                   const std::string report,
                   extract_all_zips_in_folder(
                       in.string("folderPath"), in.string("extractTo"),
                       in.flag("recursive", false) ? FolderScan::Recursive : FolderScan::TopLevel,
                       archive_afterwards(in.flag("deleteAfterExtract", false))));
               co_return Json(report);
             })});
  table.add({"download_and_extract",
             {{"url", ArgKind::String},
              {"downloadDir", ArgKind::String},
              {"extractTo", ArgKind::String},
              {"deleteZipAfterExtract", ArgKind::OptionalBoolean},
              {"overwriteFiles", ArgKind::OptionalBoolean}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               // Here deleteZipAfterExtract defaults to true, unlike deleteAfterExtract above, so
               // the downloaded archive is deleted after extraction unless the caller says
               // otherwise. The work is built first and awaited below.
               auto work =
                   download_and_extract(in.app.runtime(), in.string("url"),
                                        in.string("downloadDir"), in.string("extractTo"),
                                        archive_afterwards(in.flag("deleteZipAfterExtract", true)),
                                        existing_files(in.flag("overwriteFiles", false)));
               // An error from the awaited download or extraction ends the task as the command's
               // error.
               KVT_CO_TRY_ASSIGN(const std::string reply, co_await std::move(work));
               co_return Json(reply);
             })});
}

}  // namespace kvt
