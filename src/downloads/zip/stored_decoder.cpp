// Stored entries: the content is the compressed range itself. It is read in the input's large
// chunks, so a copy through a small buffer does not cost one read call per piece.
#include <algorithm>
#include <cstring>

#include "downloads/zip/decoders.hpp"

namespace kvt::zip {
namespace {

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput input) : input_(std::move(input)) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (pending_.empty()) {
      KVT_TRY_ASSIGN(const auto chunk, input_.next());
      pending_ = chunk;
    }
    const std::size_t n = std::min(pending_.size(), out.size());
    if (n > 0) std::memcpy(out.data(), pending_.data(), n);
    pending_ = pending_.subspan(n);
    return n;
  }

 private:
  CompressedInput input_;
  std::span<const std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Decoder> make_stored_decoder(CompressedInput input) {
  return std::make_unique<StoredDecoder>(std::move(input));
}

}  // namespace kvt::zip
