// Zstandard entries through libzstd's streaming decoder; one entry may hold several frames.
#include <zstd.h>

#include <string>

#include "downloads/zip/decoders.hpp"

namespace kvt::zip {
namespace {

class ZstdDecoder final : public Decoder {
 public:
  // ZSTD_createDStream may return null; that failure is reported by every read call rather than by
  // the constructor.
  explicit ZstdDecoder(CompressedInput input)
      : input_(std::move(input)), stream_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (stream_ == nullptr) return fail("cannot start the Zstandard decoder");
    if (ended_ || out.empty()) return std::size_t{0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // Loops until at least one byte is written, pulling a new chunk whenever the current one is
    // used up, so a return of 0 only ever means the end.
    while (output.pos == 0) {
      if (in_.pos == in_.size) {
        KVT_TRY_ASSIGN(const auto chunk, input_.next());
        if (chunk.empty()) {
          // Running out of input is a normal end only when the last decompress call finished a
          // frame; otherwise the data stopped inside a frame.
          if (frame_done_) {
            ended_ = true;
            break;
          }
          return fail("unexpected end of Zstandard data");
        }
        in_ = ZSTD_inBuffer{chunk.data(), chunk.size(), 0};
      }
      const std::size_t hint = ZSTD_decompressStream(stream_, &output, &in_);
      if (ZSTD_isError(hint)) {
        return fail(std::string("corrupt Zstandard data: ") + ZSTD_getErrorName(hint));
      }
      // A hint of 0 marks a finished frame; more input may start another frame, which clears the
      // flag again on the next call.
      frame_done_ = hint == 0;
    }
    return output.pos;
  }

 private:
  CompressedInput input_;
  ZSTD_DStream* stream_;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool frame_done_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_zstd_decoder(CompressedInput input) {
  return std::make_unique<ZstdDecoder>(std::move(input));
}

}  // namespace kvt::zip
