// LZMA entries through liblzma's raw LZMA1 decoder. The entry's size is known from the central
// directory, so the decoder stops there whether or not the data ends with an end marker.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "downloads/zip/decoders.hpp"

namespace kvt::zip {
namespace {

// LZMA_BUF_ERROR is also raised by read itself when the input ends before any output comes.
std::string lzma_message(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR:
      return "out of memory";
    case LZMA_OPTIONS_ERROR:
      return "unsupported LZMA options";
    case LZMA_DATA_ERROR:
      return "corrupt LZMA data";
    case LZMA_BUF_ERROR:
      return "unexpected end of LZMA data";
    default:
      return "LZMA decoder error " + std::to_string(static_cast<int>(status));
  }
}

class LzmaDecoder final : public Decoder {
 public:
  explicit LzmaDecoder(CompressedInput input) : input_(std::move(input)) {}
  ~LzmaDecoder() override { lzma_end(&stream_); }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // Must succeed once before read is used; make_lzma_decoder calls it before handing the decoder
  // out.
  Status start(const lzma_filter* filters) {
    const lzma_ret status = lzma_raw_decoder(&stream_, filters);
    if (status != LZMA_OK) return fail(lzma_message(status));
    return {};
  }

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (ended_ || out.empty()) return std::size_t{0};
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    // Loops until at least one byte is produced or the stream ends, so a return of 0 can only mean
    // the end of the content.
    while (stream_.avail_out == out.size()) {
      lzma_action action = LZMA_RUN;
      if (stream_.avail_in == 0 && !input_done_) {
        KVT_TRY_ASSIGN(const auto chunk, input_.next());
        input_done_ = chunk.empty();
        stream_.next_in = chunk.data();
        stream_.avail_in = chunk.size();
      }
      // Once the input is exhausted, LZMA_FINISH tells liblzma that no more input comes, so it can
      // stop at the known size.
      if (input_done_) action = LZMA_FINISH;
      const lzma_ret status = lzma_code(&stream_, action);
      if (status == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (status != LZMA_OK) return fail(lzma_message(status));
      // With no input left and still no output after this call, the data is cut short.
      if (input_done_ && stream_.avail_out == out.size()) {
        return fail(lzma_message(LZMA_BUF_ERROR));
      }
    }
    return out.size() - stream_.avail_out;
  }

 private:
  CompressedInput input_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool input_done_ = false;
  bool ended_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_lzma_decoder(std::span<const std::uint8_t> properties,
                                                   CompressedInput input,
                                                   std::uint64_t uncompressed_size) {
  // lzma_properties_decode allocates the options; they are freed below after the decoder has
  // started.
  lzma_filter decoded{LZMA_FILTER_LZMA1, nullptr};
  if (lzma_properties_decode(&decoded, nullptr, properties.data(), properties.size()) != LZMA_OK) {
    return fail("invalid LZMA properties");
  }
  auto* options = static_cast<lzma_options_lzma*>(decoded.options);
  // A dictionary larger than the whole content is never used; capping it keeps a header that
  // claims 4 GiB from reserving that much memory.
  const std::uint64_t useful = std::max<std::uint64_t>(uncompressed_size, LZMA_DICT_SIZE_MIN);
  // For example, a 1000-byte entry whose header claims a 4 GiB dictionary gets useful =
  // LZMA_DICT_SIZE_MIN, and dict_size is set to that minimum.
  options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      std::min<std::uint64_t>(options->dict_size, useful), LZMA_DICT_SIZE_MIN));
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // The 64-bit size is split across two 32-bit fields, low half first.
  options->ext_size_low = static_cast<std::uint32_t>(uncompressed_size);
  options->ext_size_high = static_cast<std::uint32_t>(uncompressed_size >> 32);
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, options}, {LZMA_VLI_UNKNOWN, nullptr}};

  auto decoder = std::make_unique<LzmaDecoder>(std::move(input));
  auto started = decoder->start(filters);
  // The options are freed even when start failed, before that failure is returned.
  std::free(options);  // the decoder keeps its own copy of the options
  KVT_TRY(started);
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace kvt::zip
