// bzip2 entries through libbz2.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "downloads/zip/decoders.hpp"

namespace kvt::zip {
namespace {

class Bzip2Decoder final : public Decoder {
 public:
  // An initialisation failure is only recorded here and reported by the first read; the two zero
  // arguments ask libbz2 for silent, normal-memory decoding.
  explicit Bzip2Decoder(CompressedInput input) : input_(std::move(input)) {
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
  }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  // A copy would share the libbz2 state behind stream_, and both destructors would end it.
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (!ready_) return fail("cannot start the bzip2 decoder");
    if (ended_ || out.empty()) return std::size_t{0};
    // avail_out is an unsigned int, so a larger span is clamped and the caller simply gets fewer
    // bytes.
    const auto room = static_cast<unsigned>(std::min<std::size_t>(out.size(), INT_MAX));
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = room;
    // Loops until at least one byte is written or the stream ends, so 0 comes back only at the
    // end, as Decoder requires.
    while (stream_.avail_out == room) {
      // New input is fetched only after libbz2 has used up the previous chunk, because that chunk
      // lives in input_'s buffer and next() overwrites it.
      if (stream_.avail_in == 0) {
        KVT_TRY_ASSIGN(const auto chunk, input_.next());
        if (chunk.empty()) return fail("unexpected end of bzip2 data");
        stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(chunk.data()));
        stream_.avail_in = static_cast<unsigned>(chunk.size());
      }
      const int status = BZ2_bzDecompress(&stream_);
      if (status == BZ_STREAM_END) {
        ended_ = true;
        break;
      }
      if (status != BZ_OK) return fail("corrupt bzip2 data (" + std::to_string(status) + ")");
    }
    return static_cast<std::size_t>(room - stream_.avail_out);
  }

 private:
  CompressedInput input_;
  bz_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_bzip2_decoder(CompressedInput input) {
  return std::make_unique<Bzip2Decoder>(std::move(input));
}

}  // namespace kvt::zip
