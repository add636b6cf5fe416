/*
 * Hands out one archive byte range in chunks of at most 64 KiB, each read with read_exact into one
 * reused buffer, so a returned span stays valid only until the next call.
 */
#include "downloads/zip/compressed_input.hpp"

#include <algorithm>

namespace kvt::zip {
namespace {
constexpr std::uint64_t kChunk = 64 * 1024;
}

// The buffer holds at least one byte; e.g. a 100-byte range gets 100 bytes, a 1 MiB range gets 64
// KiB refilled sixteen times.
CompressedInput::CompressedInput(ByteSource& source, std::uint64_t start, std::uint64_t length)
    : source_(source),
      position_(start),
      remaining_(length),
      buffer_(static_cast<std::size_t>(std::min(kChunk, std::max<std::uint64_t>(length, 1)))) {}

Result<std::span<const std::uint8_t>> CompressedInput::next() {
  if (remaining_ == 0) return std::span<const std::uint8_t>{};
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer_.size()));
  const std::span<std::uint8_t> chunk(buffer_.data(), want);
  KVT_TRY(read_exact(source_, position_, chunk));
  position_ += want;
  remaining_ -= want;
  return std::span<const std::uint8_t>(chunk);
}

}  // namespace kvt::zip
