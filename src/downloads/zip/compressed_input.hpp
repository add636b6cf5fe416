#pragma once
// The compressed bytes of one entry, a range of the archive handed out in chunks to a decoder.

#include <cstdint>
#include <span>
#include <vector>

#include "downloads/zip/byte_source.hpp"

namespace kvt::zip {

class CompressedInput {
 public:
  CompressedInput(ByteSource& source, std::uint64_t start, std::uint64_t length);

  // The next chunk; empty once the range is used up. A range that runs past the end of the
  // archive fails with "unexpected end of file".
  Result<std::span<const std::uint8_t>> next();

 private:
  ByteSource& source_;
  std::uint64_t position_;
  std::uint64_t remaining_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace kvt::zip
