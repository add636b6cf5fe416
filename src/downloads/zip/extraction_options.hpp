#pragma once
// The choices an extraction is made with, spelled out where a call would otherwise pass a row
// of bare flags.

namespace kvt {

// What happens to a file that already exists where an entry would go.
enum class ExistingFiles { Keep, Replace };

// Where the entries of an archive go: the given folder, or its sub-folder named after the
// archive's stem.
enum class TargetFolder { Given, ArchiveSubfolder };

// Whether an archive is deleted once it was extracted without errors.
enum class ArchiveAfterwards { Keep, Delete };

// Whether a folder scan descends into sub-folders.
enum class FolderScan { TopLevel, Recursive };

}  // namespace kvt
