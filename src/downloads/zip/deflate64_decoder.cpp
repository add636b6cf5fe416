// Deflate64 ("enhanced deflate"), for which no Debian library has a decoder: Deflate with a
// 64 KiB window, length code 285 meaning 3 + 16 extra bits, and distance codes 30 and 31.
#include <array>
#include <string>

#include "downloads/zip/decoders.hpp"

namespace kvt::zip {
namespace {

// Longest code length allowed; decode also tops the bit buffer up to at least this many bits
// before looking up a symbol.
constexpr int kMaxBits = 15;
// Codes up to 10 bits resolve with one lookup in a 1024-entry table; longer ones take the
// bit-by-bit walk.
constexpr int kFastBits = 10;
constexpr std::size_t kWindowSize = 1 << 16;
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 32;

// Indexed by length symbol minus 257; the last entry is symbol 285: 3 plus 16 extra bits, so 3 to
// 65538.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Codes 30 and 31 start at 32769 and 49153 with 14 extra bits, so the largest distance is 49153 +
// 16383 = 65536, exactly the window.
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// A canonical Huffman code: a table for codes up to kFastBits long, and the per-length
// counts for walking the longer ones.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kLiteralCodes> symbol{};
  // A real entry is never 0 because its length is at least 1, so 0 marks a miss; symbol 287
  // shifted by 4 still fits 16 bits.
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // symbol << 4 | length, 0: longer code

  // False for an over-subscribed set of lengths; incomplete codes are allowed and fail only
  // when an unused code turns up in the data.
  bool build(const std::uint8_t* lengths, int n) {
    count.fill(0);
    fast.fill(0);
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    // All lengths zero: the empty code is accepted, and any decode against it fails later.
    if (count[0] == n) return true;
    count[0] = 0;
    // left counts unused codes, doubling per length and losing one per code; e.g. lengths {1,1,1}
    // leave 2 - 3 = -1 and are rejected.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxBits + 1> offsets{};
    for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = offsets[len] + count[len];
    std::array<std::uint32_t, kMaxBits + 1> next_code{};
    std::uint32_t code = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      // First canonical code of each length: e.g. lengths {2,1,3,3} give 0 for length 1, 10 for
      // length 2 and 110 for length 3.
      code = (code + count[len - 1]) << 1;
      next_code[len] = code;
    }
    for (int i = 0; i < n; ++i) {
      const int len = lengths[i];
      if (len == 0) continue;
      symbol[offsets[len]++] = static_cast<std::uint16_t>(i);
      const std::uint32_t value = next_code[len]++;
      if (len <= kFastBits) {
        std::uint32_t reversed = 0;
        // Codes are sent most significant bit first while the bit buffer is consumed from its low
        // end, so the table is indexed by the reversed code.
        for (int b = 0; b < len; ++b) reversed |= ((value >> b) & 1U) << (len - 1 - b);
        // Every index whose low len bits match gets the entry, whatever its upper bits; a 3-bit
        // code fills 128 slots, one every 8.
        for (std::uint32_t fill = reversed; fill < (1U << kFastBits); fill += 1U << len) {
          fast[fill] = static_cast<std::uint16_t>(i << 4 | len);
        }
      }
    }
    return true;
  }
};

class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(CompressedInput input) : input_(std::move(input)) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    // An error is sticky: every later read repeats it without consuming input.
    if (!error_.empty()) return fail(error_);
    std::size_t produced = 0;
    while (produced < out.size()) {
      if (copy_length_ > 0) {
        while (copy_length_ > 0 && produced < out.size()) {
          // Bytes go one at a time through put, so an overlapping copy such as distance 1 repeats
          // freshly written bytes; a match longer than out continues on the next call.
          put(out[produced++] = window_[(position_ - copy_distance_) & (kWindowSize - 1)]);
          --copy_length_;
        }
        continue;
      }
      bool ok = true;
      switch (state_) {
        case State::Header:
          ok = read_block_header();
          break;
        case State::Stored:
          if (stored_left_ == 0) {
            state_ = last_block_ ? State::Done : State::Header;
            break;
          }
          {
            std::uint32_t byte = 0;
            // The stored header left the buffer byte-aligned, so each 8-bit read is one whole
            // input byte.
            ok = bits(8, byte);
            if (ok) {
              put(out[produced++] = static_cast<std::uint8_t>(byte));
              --stored_left_;
            }
          }
          break;
        case State::Codes:
          ok = decode_symbol(out, produced);
          break;
        case State::Done:
          return produced;
      }
      // A failure with no message means bits ran out before the data ended, so it is reported as
      // truncation.
      if (!ok) {
        if (error_.empty()) error_ = "unexpected end of Deflate64 data";
        return fail(error_);
      }
    }
    return produced;
  }

 private:
  enum class State { Header, Stored, Codes, Done };

  bool refill() {
    // Stops above 56 bits so the next byte, shifted by at most 56, still fits in 64 bits.
    while (bit_count_ <= 56) {
      if (next_ == end_) {
        if (input_ended_) return bit_count_ > 0;
        auto chunk = input_.next();
        // A read error is kept in error_, which read reports after the failed step.
        if (!chunk) {
          error_ = chunk.error();
          return false;
        }
        if (chunk->empty()) {
          input_ended_ = true;
          return bit_count_ > 0;
        }
        next_ = chunk->data();
        end_ = next_ + chunk->size();
      }
      bit_buffer_ |= static_cast<std::uint64_t>(*next_++) << bit_count_;
      bit_count_ += 8;
    }
    return true;
  }

  // n may be 0 for codes without extra bits; the mask is then 0 and value becomes 0.
  bool bits(int n, std::uint32_t& value) {
    if (bit_count_ < n) {
      refill();
      if (bit_count_ < n) return false;
    }
    value = static_cast<std::uint32_t>(bit_buffer_ & ((std::uint64_t{1} << n) - 1));
    bit_buffer_ >>= n;
    bit_count_ -= n;
    return true;
  }

  bool decode(const Huffman& code, int& symbol) {
    if (bit_count_ < kMaxBits) refill();
    const std::uint16_t entry = code.fast[bit_buffer_ & ((1U << kFastBits) - 1)];
    // A hit counts only when that many bits are really held; near the end of input the lookup may
    // have used zero padding above bit_count_.
    if (entry != 0 && (entry & 15) <= bit_count_) {
      bit_buffer_ >>= entry & 15;
      bit_count_ -= entry & 15;
      symbol = entry >> 4;
      return true;
    }
    // Walk the canonical code one bit at a time (codes longer than the table).
    int value = 0, first = 0, index = 0;
    // value is the code read so far, most significant bit first; first is the first canonical code
    // of this length and index the number of symbols with shorter codes.
    for (int len = 1; len <= kMaxBits; ++len) {
      if (len > bit_count_) return false;
      value |= static_cast<int>((bit_buffer_ >> (len - 1)) & 1U);
      const int count = code.count[len];
      // The code has this length when it lies below first + count; its symbol sits at index plus
      // its distance from first.
      if (value - count < first) {
        bit_buffer_ >>= len;
        bit_count_ -= len;
        symbol = code.symbol[index + (value - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    // Only an incomplete code gets here, through a bit pattern no symbol was given.
    error_ = "invalid Deflate64 code";
    return false;
  }

  void put(std::uint8_t byte) {
    window_[position_ & (kWindowSize - 1)] = byte;
    // position_ counts all output and never wraps, so it also bounds how far back a distance may
    // reach.
    ++position_;
  }

  bool read_block_header() {
    if (last_block_) {
      state_ = State::Done;
      return true;
    }
    std::uint32_t header = 0;
    if (!bits(3, header)) return false;
    last_block_ = (header & 1) != 0;
    switch (header >> 1) {
      case 0: {
        // Bits come from whole bytes, so the remainder modulo 8 is what is left of the current
        // byte, dropped to reach a byte boundary.
        const int drop = bit_count_ % 8;
        bit_buffer_ >>= drop;
        bit_count_ -= drop;
        std::uint32_t length = 0, inverse = 0;
        if (!bits(16, length) || !bits(16, inverse)) return false;
        // The second length must be the ones' complement of the first, e.g. 0x0005 and 0xFFFA.
        if ((length ^ 0xFFFF) != inverse) {
          error_ = "invalid Deflate64 stored block length";
          return false;
        }
        stored_left_ = length;
        state_ = State::Stored;
        return true;
      }
      case 1:
        return fixed_codes();
      case 2:
        return dynamic_codes();
      default:
        error_ = "invalid Deflate64 block type";
        return false;
    }
  }

  bool fixed_codes() {
    std::array<std::uint8_t, kLiteralCodes> lengths{};
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    literals_.build(lengths.data(), kLiteralCodes);
    // All 32 distance codes get 5 bits, a complete code; 30 and 31 are valid in Deflate64.
    lengths.fill(5);
    distances_.build(lengths.data(), kDistanceCodes);
    state_ = State::Codes;
    return true;
  }

  bool dynamic_codes() {
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return false;
    // Up to 288 literal and 32 distance lengths can be announced; only more than 286 literal codes
    // is refused.
    const int literal_count = static_cast<int>(hlit) + 257;
    const int distance_count = static_cast<int>(hdist) + 1;
    if (literal_count > 286) {
      error_ = "invalid Deflate64 code lengths";
      return false;
    }
    std::array<std::uint8_t, 19> code_lengths{};
    for (std::uint32_t i = 0; i < hclen + 4; ++i) {
      std::uint32_t len = 0;
      if (!bits(3, len)) return false;
      code_lengths[kOrder[i]] = static_cast<std::uint8_t>(len);
    }
    Huffman length_code;
    if (!length_code.build(code_lengths.data(), 19)) {
      error_ = "invalid Deflate64 code lengths";
      return false;
    }
    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
    int filled = 0;
    while (filled < literal_count + distance_count) {
      int symbol = 0;
      if (!decode(length_code, symbol)) return false;
      // Symbols 0 to 15 are lengths; 16 repeats the previous length 3 to 6 times, 17 writes 3 to
      // 10 zeros and 18 writes 11 to 138 zeros.
      if (symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      std::uint32_t times = 0;
      if (symbol == 16) {
        if (filled == 0) {
          error_ = "invalid Deflate64 code lengths";
          return false;
        }
        repeated = lengths[filled - 1];
        if (!bits(2, times)) return false;
        times += 3;
      } else if (symbol == 17) {
        if (!bits(3, times)) return false;
        times += 3;
      } else {
        if (!bits(7, times)) return false;
        times += 11;
      }
      // Literal and distance lengths share one array, so a run may cross from one part into the
      // other, but not past their total.
      if (filled + static_cast<int>(times) > literal_count + distance_count) {
        error_ = "invalid Deflate64 code lengths";
        return false;
      }
      while (times-- > 0) lengths[filled++] = repeated;
    }
    // Without a length for symbol 256 the block could never end, so such a code is refused.
    if (lengths[256] == 0 || !literals_.build(lengths.data(), literal_count) ||
        !distances_.build(lengths.data() + literal_count, distance_count)) {
      error_ = "invalid Deflate64 code lengths";
      return false;
    }
    state_ = State::Codes;
    return true;
  }

  bool decode_symbol(std::span<std::uint8_t> out, std::size_t& produced) {
    int symbol = 0;
    if (!decode(literals_, symbol)) return false;
    if (symbol < 256) {
      put(out[produced++] = static_cast<std::uint8_t>(symbol));
      return true;
    }
    if (symbol == 256) {
      state_ = last_block_ ? State::Done : State::Header;
      return true;
    }
    const int length_index = symbol - 257;
    // Symbols 286 and 287 carry no length and can only appear through the fixed code.
    if (length_index >= static_cast<int>(kLengthBase.size())) {
      error_ = "invalid Deflate64 length code";
      return false;
    }
    std::uint32_t extra = 0;
    if (!bits(kLengthExtra[length_index], extra)) return false;
    // E.g. symbol 265 is index 8: base 11 plus one extra bit, so 11 or 12.
    const std::uint32_t length = kLengthBase[length_index] + extra;
    int distance_index = 0;
    if (!decode(distances_, distance_index)) return false;
    if (!bits(kDistanceExtra[distance_index], extra)) return false;
    const std::uint32_t distance = kDistanceBase[distance_index] + extra;
    // A distance may not reach before the first output byte nor past the window; at exactly 65536
    // each slot is read just before put overwrites it.
    if (distance > position_ || distance > kWindowSize) {
      error_ = "invalid Deflate64 distance too far back";
      return false;
    }
    copy_length_ = length;
    copy_distance_ = distance;
    return true;
  }

  CompressedInput input_;
  // These point into input_'s buffer; input_.next() is called only once they meet, so unread bytes
  // are never overwritten.
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool input_ended_ = false;
  // Pending input bits, the oldest lowest; bit_count_ says how many are valid.
  std::uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;

  State state_ = State::Header;
  bool last_block_ = false;
  std::uint32_t stored_left_ = 0;
  Huffman literals_;
  Huffman distances_;
  std::uint32_t copy_length_ = 0;
  std::uint32_t copy_distance_ = 0;

  std::array<std::uint8_t, kWindowSize> window_{};
  std::uint64_t position_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput input) {
  return std::make_unique<Deflate64Decoder>(std::move(input));
}

}  // namespace kvt::zip
