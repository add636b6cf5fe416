// The archives of other projects' public test corpora (../shared/peer-zips, named by its
// MANIFEST.json): each one extracts, extracts with entry errors, or is refused as a whole, as
// support/peer_zips_expected.txt says; the archives that extract match, entry for entry, what
// Python's zipfile reads from them. The table follows bsdtar, unzip, 7-Zip and Python; where
// the outcome differs from theirs, its note says why.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "downloads/zip/extract_zip.hpp"
#include "runtime/json.hpp"
#include "support/zip_fixtures.hpp"

namespace kvt {
namespace {

using namespace kvt::zip_testing;

const fs::path kCorpus = KVT_PEER_ZIPS;

enum class Outcome { Clean, EntryErrors, Refused };

std::map<std::string, Outcome> expected_outcomes() {
  std::map<std::string, Outcome> table;
  std::ifstream in(KVT_ZIP_TEST_SUPPORT "/peer_zips_expected.txt");
  std::string name, outcome;
  while (in >> name >> outcome) {
    if (name.starts_with('#')) {
      std::getline(in, outcome);
      continue;
    }
    table[name] = outcome == "clean"          ? Outcome::Clean
                  : outcome == "entry-errors" ? Outcome::EntryErrors
                                              : Outcome::Refused;
  }
  return table;
}

std::string shown(Outcome outcome) {
  switch (outcome) {
    case Outcome::Clean:
      return "clean";
    case Outcome::EntryErrors:
      return "entry-errors";
    case Outcome::Refused:
      return "refused";
  }
  return "?";
}

TEST(PeerZips, EachArchiveExtractsOrIsRefusedAsTheReferencesDo) {
  if (!fs::exists(kCorpus / "MANIFEST.json")) {
    GTEST_SKIP() << "no corpus at " << kCorpus << ": the archives of other projects are not here";
  }
  std::ifstream manifest_file(kCorpus / "MANIFEST.json");
  const Json manifest = Json::parse(manifest_file);
  const auto expected = expected_outcomes();
  ScratchFolder scratch{"peer-zips"};
  std::vector<std::string> comparison = {"python3", KVT_ZIP_TEST_SUPPORT "/compare_extraction.py"};
  for (const Json& row : manifest.at("archives")) {
    const std::string name = row.at("file").get<std::string>();
    const fs::path archive = kCorpus / name;
    if (!fs::exists(archive)) continue;
    const auto want = expected.find(name);
    const fs::path target = scratch / name;
    auto summary =
        extract_zip(archive.string(), target.string(), ExistingFiles::Replace, TargetFolder::Given);
    const Outcome got = !summary                     ? Outcome::Refused
                        : summary->starts_with("✅ ") ? Outcome::Clean
                                                     : Outcome::EntryErrors;
    const std::string detail = name + ": " + (summary ? *summary : summary.error());
    if (want == expected.end()) {
      ADD_FAILURE() << "not in the table, " << shown(got) << ": " << detail;
      continue;
    }
    EXPECT_EQ(shown(got), shown(want->second)) << detail;
    if (got == Outcome::Clean) {
      comparison.push_back(archive.string());
      comparison.push_back(target.string());
    }
  }
  // One run for all: the differences are printed by archive.
  EXPECT_EQ(run_program(comparison), 0) << "extracted files differ from what zipfile reads";
}

}  // namespace
}  // namespace kvt
