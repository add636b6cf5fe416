#pragma once
// Decoders of the compression methods, each producing an entry's uncompressed bytes.

#include <cstdint>
#include <memory>
#include <span>

#include "downloads/zip/byte_source.hpp"
#include "downloads/zip/compressed_input.hpp"

namespace kvt::zip {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Fills part of `out` (at least one byte while content remains); 0 once the content ended.
  // Errors describe corrupt or truncated data.
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

enum Method : std::uint16_t {
  kStored = 0,
  kDeflate = 8,
  kDeflate64 = 9,
  kBzip2 = 12,
  kLzma = 14,
  kZstd = 93,
};

std::unique_ptr<Decoder> make_stored_decoder(CompressedInput input);
std::unique_ptr<Decoder> make_inflate_decoder(CompressedInput input);
std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput input);
std::unique_ptr<Decoder> make_bzip2_decoder(CompressedInput input);
std::unique_ptr<Decoder> make_zstd_decoder(CompressedInput input);
// `header` is the ZIP LZMA header (version, properties size, properties) already read;
// `input` starts after it.
Result<std::unique_ptr<Decoder>> make_lzma_decoder(std::span<const std::uint8_t> properties,
                                                   CompressedInput input,
                                                   std::uint64_t uncompressed_size);

}  // namespace kvt::zip
