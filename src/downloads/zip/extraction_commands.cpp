#include "downloads/zip/extraction_commands.hpp"

#include "downloads/zip/download_and_extract.hpp"
#include "downloads/zip/extract_zip.hpp"
#include "downloads/zip/folder_extraction.hpp"

namespace kvt {

void register_extraction_commands(CommandTable& table) {
  // The extraction runs to its end inside the task: it has nothing to wait for.
  table.add({"extract_zip_file",
             {{"zipPath", ArgKind::String},
              {"extractTo", ArgKind::String},
              {"overwrite", ArgKind::OptionalBoolean},
              {"createSubdir", ArgKind::OptionalBoolean}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               auto summary =
                   extract_zip(in.string("zipPath"), in.string("extractTo"),
                               in.flag("overwrite", false), in.flag("createSubdir", true));
               if (!summary) co_return fail(summary.error());
               co_return Json(*summary);
             })});
  // The whole batch runs synchronously inside the task, like a single extraction.
  table.add({"extract_all_zips_in_folder",
             {{"folderPath", ArgKind::String},
              {"extractTo", ArgKind::String},
              {"recursive", ArgKind::OptionalBoolean},
              {"deleteAfterExtract", ArgKind::OptionalBoolean}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               auto report = extract_all_zips_in_folder(
                   in.string("folderPath"), in.string("extractTo"), in.flag("recursive", false),
                   in.flag("deleteAfterExtract", false));
               if (!report) co_return fail(report.error());
               co_return Json(*report);
             })});
  table.add({"download_and_extract",
             {{"url", ArgKind::String},
              {"downloadDir", ArgKind::String},
              {"extractTo", ArgKind::String},
              {"deleteZipAfterExtract", ArgKind::OptionalBoolean},
              {"overwriteFiles", ArgKind::OptionalBoolean}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               auto work = download_and_extract(in.app.runtime(), in.string("url"),
                                                in.string("downloadDir"), in.string("extractTo"),
                                                in.flag("deleteZipAfterExtract", true),
                                                in.flag("overwriteFiles", false));
               auto reply = co_await std::move(work);
               if (!reply) co_return fail(reply.error());
               co_return Json(*reply);
             })});
}

}  // namespace kvt
