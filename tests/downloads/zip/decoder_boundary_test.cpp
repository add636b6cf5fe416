// Every decoder at the edges of the reader's buffers: content that ends one byte before, at, or
// just past a multiple of the 8 KiB copy buffer, also where the whole compressed input is
// already used up while the decoder still holds output (long runs of zeros).
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "downloads/zip/zip_archive.hpp"
#include "support/zip_fixtures.hpp"

namespace kvt::zip {
namespace {

using namespace kvt::zip_testing;

// This matches the extractor's read size, so each sample below falls one byte before, on, or after
// a read boundary.
constexpr std::size_t kCopyBuffer = 8192;  // what extraction reads at a time

struct Sample {
  std::string name;
  Bytes content;
};

// Gives 37 samples: for 1, 8 and 32 buffers, sizes of −1, 0, +1 and +160 bytes around the
// multiple, each as zeros, text and random bytes (3×4×3 = 36), plus one long zero run. For
// example, 8 blocks with delta −1 gives 65535 bytes named "zeros-8x-1". Each text and random
// sample takes a fresh seed.
std::vector<Sample> boundary_samples() {
  std::vector<Sample> samples;
  std::uint32_t seed = 1;
  for (std::size_t blocks : {1U, 8U, 32U}) {
    for (long delta : {-1L, 0L, 1L, 160L}) {
      // A delta of −1 wraps to the largest size_t, and adding it wraps back, so 8192 + (size_t)−1
      // is 8191.
      const std::size_t size = blocks * kCopyBuffer + static_cast<std::size_t>(delta);
      const std::string stem = std::to_string(blocks) + "x" + std::to_string(delta);
      samples.push_back({"zeros-" + stem, Bytes(size, 0)});
      samples.push_back({"text-" + stem, text_bytes(size, seed++)});
      samples.push_back({"random-" + stem, random_bytes(size, seed++)});
    }
  }
  samples.push_back({"zeros-524388", Bytes(524'388, 0)});
  return samples;
}

// Reads every entry through a buffer of the extractor's size; name → content or error text.
std::map<std::string, Result<Bytes>> read_all(ByteSource& source) {
  std::map<std::string, Result<Bytes>> out;
  // If the archive fails to open, the map holds a single "(archive)" key, so the count check in
  // expect_all_read fails.
  auto archive = ZipArchive::open(source);
  if (!archive) {
    out.emplace("(archive)", fail(archive.error()));
    return out;
  }
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) {
      // An entry that cannot be opened is keyed by "#" and its index because it has no name to
      // report.
      out.emplace("#" + std::to_string(i), fail(entry.error()));
      continue;
    }
    const std::string name = entry->name();
    Bytes content;
    std::array<std::uint8_t, kCopyBuffer> buffer{};
    Result<Bytes> result = fail("not read");
    for (;;) {
      auto n = entry->read(buffer);
      if (!n) {
        // The error records how many bytes had already come through, which shows where near a
        // boundary the decoder failed.
        result = fail(n.error() + " after " + std::to_string(content.size()) + " bytes");
        break;
      }
      // A read of zero bytes is the only way the loop ends successfully.
      if (*n == 0) {
        result = std::move(content);
        break;
      }
      content.insert(content.end(), buffer.begin(), buffer.begin() + static_cast<long>(*n));
    }
    out.emplace(name, std::move(result));
  }
  return out;
}

void expect_all_read(const std::string& method, const std::vector<Sample>& samples,
                     const std::map<std::string, Result<Bytes>>& read) {
  // The count is checked first, so a lost or extra entry is reported before any content
  // comparison.
  ASSERT_EQ(read.size(), samples.size()) << method << ": " << read.begin()->first;
  for (const auto& sample : samples) {
    const auto found = read.find(sample.name);
    ASSERT_NE(found, read.end()) << method << " " << sample.name;
    ASSERT_TRUE(found->second) << method << " " << sample.name << ": " << found->second.error();
    EXPECT_TRUE(*found->second == sample.content) << method << " " << sample.name;
  }
}

// Each parameterised instance gets its own scratch folder and rebuilds the samples.
class DecoderBoundaries : public ::testing::TestWithParam<std::string> {
 protected:
  ScratchFolder scratch_{"boundaries"};
  std::vector<Sample> samples_ = boundary_samples();
};

TEST_P(DecoderBoundaries, EveryEntryEndsWithAllItsBytes) {
  const std::string& method = GetParam();
  const fs::path path = scratch_ / (method + ".zip");
  // Archives come from three builders: zstd entries are written in process, Deflate64 goes through
  // 7-Zip over files named after the samples, and the other methods go through the Python zip
  // helper. In every case the entry names equal the sample names.
  if (method == "zstd") {
    std::vector<RawEntry> entries;
    for (const auto& s : samples_) entries.push_back(zstd_entry(s.name, s.content));
    write_bytes(path, build_archive(entries));
  } else if (method == "deflate64") {
    for (const auto& s : samples_) write_bytes(scratch_ / "in" / s.name, s.content);
    ASSERT_TRUE(seven_zip(path, scratch_ / "in", {"-mm=Deflate64", "-mx=9"}));
  } else {
    std::vector<ToolEntry> entries;
    for (const auto& s : samples_) entries.push_back({method, s.name, s.content});
    ASSERT_TRUE(python_zip(path, entries, scratch_.path()));
  }
  const Bytes bytes = read_bytes(path);
  MemorySource source(bytes);
  expect_all_read(method, samples_, read_all(source));
}

// The method string also serves as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Methods, DecoderBoundaries,
                         ::testing::Values("stored", "deflate", "deflate64", "bzip2", "lzma",
                                           "zstd"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kvt::zip
