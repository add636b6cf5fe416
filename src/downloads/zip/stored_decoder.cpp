// Stored entries: the content is the compressed range itself, read straight into the caller's
// buffer.
#include <algorithm>

#include "downloads/zip/decoders.hpp"

namespace kvt::zip {
namespace {

class StoredDecoder final : public Decoder {
 public:
  StoredDecoder(ByteSource& source, std::uint64_t start, std::uint64_t length)
      : source_(source), position_(start), remaining_(length) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, out.size()));
    if (want == 0) return std::size_t{0};
    if (auto done = read_exact(source_, position_, out.first(want)); !done) {
      return fail(done.error());
    }
    position_ += want;
    remaining_ -= want;
    return want;
  }

 private:
  ByteSource& source_;
  std::uint64_t position_;
  std::uint64_t remaining_;
};

}  // namespace

std::unique_ptr<Decoder> make_stored_decoder(ByteSource& source, std::uint64_t start,
                                             std::uint64_t length) {
  return std::make_unique<StoredDecoder>(source, start, length);
}

}  // namespace kvt::zip
