// Deflate entries through zlib's raw inflate.
#include <zlib.h>

#include <limits>
#include <string>

#include "downloads/zip/decoders.hpp"

namespace kvt::zip {
namespace {

class InflateDecoder final : public Decoder {
 public:
  explicit InflateDecoder(CompressedInput input) : input_(std::move(input)) {
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
  }
  ~InflateDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  InflateDecoder(const InflateDecoder&) = delete;
  InflateDecoder& operator=(const InflateDecoder&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (!ready_) return fail("cannot start the Deflate decoder");
    if (ended_ || out.empty()) return std::size_t{0};
    const auto room =
        static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
    stream_.next_out = out.data();
    stream_.avail_out = room;
    // zlib may still hold output after the last input byte went in: it is asked again with no
    // input, and only a call that can make no progress at all means the data is cut short.
    while (stream_.avail_out == room) {
      if (stream_.avail_in == 0 && !input_done_) {
        KVT_TRY_ASSIGN(const auto chunk, input_.next());
        input_done_ = chunk.empty();
        stream_.next_in = const_cast<Bytef*>(chunk.data());
        stream_.avail_in = static_cast<uInt>(chunk.size());
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (status == Z_BUF_ERROR && input_done_) return fail("unexpected end of Deflate data");
      if (status != Z_OK && status != Z_BUF_ERROR) {
        return fail(std::string("corrupt Deflate data: ") +
                    (stream_.msg != nullptr ? stream_.msg : "inflate failed"));
      }
    }
    return static_cast<std::size_t>(room - stream_.avail_out);
  }

 private:
  CompressedInput input_;
  z_stream stream_{};
  bool ready_ = false;
  bool input_done_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_inflate_decoder(CompressedInput input) {
  return std::make_unique<InflateDecoder>(std::move(input));
}

}  // namespace kvt::zip
