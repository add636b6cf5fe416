/*
 * Reads a ZIP archive's structure from a ByteSource and opens its entries for streaming. open
 * finds the end record near the file's tail, follows the ZIP64 records when one of its fields is
 * saturated, works out any bytes put in front of the archive, then reads and parses the whole
 * central directory into CentralRecords. entry checks a record's encryption and method, reads its
 * local header to find where the data starts, and builds the decoder for that method over that
 * range. ZipEntry wraps the decoder and counts the bytes and the CRC-32, so the end of the content
 * is checked against the recorded size and checksum.
 */
#include "downloads/zip/zip_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "downloads/zip/name_text.hpp"
#include "downloads/zip/zip_error.hpp"

namespace kvt::zip {
namespace {

// Signatures and fixed sizes of the ZIP records; all multi-byte fields are little-endian.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kMethodAes = 99;

// Little-endian field readers; callers make sure that enough bytes follow p.
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// The directory as stated by an end record. An all-zero value from read_zip64_end means no locator
// was found.
struct DirectoryLocation {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end_record = 0;  // where the central directory is expected to end
};

// Reads the ZIP64 locator that sits just before the end record. Without the locator's signature it
// returns an empty location, and the caller falls back to the 32-bit record.
Result<DirectoryLocation> read_zip64_end(ByteSource& source, std::uint64_t locator_at) {
  std::array<std::uint8_t, kZip64LocatorSize> locator{};
  if (auto read = read_exact(source, locator_at, locator); !read) return io_error(read.error());
  if (le32(locator.data()) != kZip64LocatorSignature) return DirectoryLocation{};
  // A nonzero disk number in the locator, or more than one disk, means a multi-disk archive.
  if (le32(locator.data() + 4) != 0 || le32(locator.data() + 16) > 1) {
    return unsupported_archive("Support for multi-disk files is not implemented");
  }
  // The locator's offset is wrong when data was put in front of the archive; the record then
  // normally sits right before the locator.
  const std::uint64_t stated = le64(locator.data() + 8);
  // For example, with 100 bytes put in front, the stated offset points 100 bytes too early and
  // fails the signature check; the second candidate, 56 bytes before the locator, finds the
  // record.
  for (const std::uint64_t at :
       {stated, locator_at >= kZip64EndSize ? locator_at - kZip64EndSize : stated}) {
    // Skips positions after the locator or so close to it that a whole record cannot fit.
    if (at > locator_at || locator_at - at < kZip64EndSize) continue;
    std::array<std::uint8_t, kZip64EndSize> record{};
    if (auto read = read_exact(source, at, record); !read) return io_error(read.error());
    if (le32(record.data()) != kZip64EndSignature) continue;
    if (le32(record.data() + 16) != 0 || le32(record.data() + 20) != 0) {
      return unsupported_archive("Support for multi-disk files is not implemented");
    }
    // The entry count, directory size and directory offset, in the order DirectoryLocation
    // declares them; `at` becomes the expected end of the directory.
    return DirectoryLocation{le64(record.data() + 32), le64(record.data() + 40),
                             le64(record.data() + 48), at};
  }
  return invalid_archive("Invalid ZIP64 end of central directory record");
}

Result<DirectoryLocation> find_directory(ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size < kEndSize) return invalid_archive("Could not find central directory end");
  // The end record is 22 bytes plus a comment of at most 0xFFFF bytes, so it must lie within this
  // tail.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, kEndSize + 0xFFFF);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  if (auto read = read_exact(source, size - tail_size, tail); !read) {
    return io_error(read.error());
  }
  // The last end record in the file. One whose comment runs past the end is still the
  // archive's own: an earlier signature may be data of an archive stored inside this one.
  std::optional<std::size_t> found;
  // Searches backwards from the last position where a whole record fits; `at-- > 0` visits every
  // index down to 0 without wrapping.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (le32(tail.data() + at) == kEndSignature) {
      found = at;
      break;
    }
  }
  if (!found) return invalid_archive("Could not find central directory end");
  const std::uint8_t* end = tail.data() + *found;
  const std::uint64_t end_at = size - tail_size + *found;

  // The ZIP64 records count only when a field of the end record is saturated; otherwise bytes
  // before the record that look like a locator belong to the directory (an entry's name).
  const bool wants_zip64 = le16(end + 4) == 0xFFFF || le16(end + 6) == 0xFFFF ||
                           le16(end + 8) == 0xFFFF || le16(end + 10) == 0xFFFF ||
                           le32(end + 12) == 0xFFFFFFFF || le32(end + 16) == 0xFFFFFFFF;
  if (wants_zip64) {
    if (end_at < kZip64LocatorSize) {
      return invalid_archive("Invalid ZIP64 end of central directory record");
    }
    KVT_TRY_ASSIGN(const DirectoryLocation zip64,
                   read_zip64_end(source, end_at - kZip64LocatorSize));
    // An all-zero result means that no locator was present; the 32-bit values below are used
    // instead.
    if (zip64.end_record != 0 || zip64.entries != 0 || zip64.size != 0) return zip64;
  }
  // Nonzero disk numbers in the end record mean a multi-disk archive.
  if (le16(end + 4) != 0 || le16(end + 6) != 0) {
    return unsupported_archive("Support for multi-disk files is not implemented");
  }
  // The total entry count is taken, not the count on this disk.
  return DirectoryLocation{le16(end + 10), le32(end + 12), le32(end + 16), end_at};
}

// Replaces the 32-bit fields marked 0xFFFFFFFF by their values in the ZIP64 extra field.
Status apply_zip64_extra(CentralRecord& record, const std::uint8_t* extra, std::size_t length) {
  // For example, when only compressed_size is 0xFFFFFFFF, exactly one 8-byte value is taken;
  // values always come in the order size, compressed size, offset.
  const bool need_size = record.uncompressed_size == 0xFFFFFFFF;
  const bool need_compressed = record.compressed_size == 0xFFFFFFFF;
  const bool need_offset = record.local_header_offset == 0xFFFFFFFF;
  if (!need_size && !need_compressed && !need_offset) return {};
  std::size_t at = 0;
  while (at + 4 <= length) {
    const std::uint16_t id = le16(extra + at);
    const std::size_t field_size = le16(extra + at + 2);
    at += 4;
    // A field claiming more bytes than remain ends the search, and the 32-bit values stay as they
    // are.
    if (field_size > length - at) break;
    if (id == 0x0001) {
      const std::uint8_t* p = extra + at;
      std::size_t left = field_size;
      auto take = [&](std::uint64_t& value) -> bool {
        if (left < 8) return false;
        value = le64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if ((need_size && !take(record.uncompressed_size)) ||
          (need_compressed && !take(record.compressed_size)) ||
          (need_offset && !take(record.local_header_offset))) {
        return invalid_archive("ZIP64 extra field is too short");
      }
      return {};
    }
    at += field_size;
  }
  return {};  // no ZIP64 field: the 32-bit values stand as they are
}

Result<std::vector<CentralRecord>> read_records(std::span<const std::uint8_t> directory,
                                                std::uint64_t count) {
  std::vector<CentralRecord> records;
  // The reservation is capped by how many headers could fit in the directory's bytes, so a huge
  // stated count cannot force a huge allocation.
  records.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(count, directory.size() / kCentralHeaderSize)));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // `at` never passes directory.size(), because it only advances by a total checked below, so
    // these subtractions cannot underflow.
    if (directory.size() - at < kCentralHeaderSize ||
        le32(directory.data() + at) != kCentralHeaderSignature) {
      return invalid_archive("Invalid Central Directory header");
    }
    const std::uint8_t* h = directory.data() + at;
    const std::size_t name_length = le16(h + 28);
    const std::size_t extra_length = le16(h + 30);
    const std::size_t comment_length = le16(h + 32);
    // The comment is counted to reach the next record but is not stored.
    const std::size_t total = kCentralHeaderSize + name_length + extra_length + comment_length;
    if (directory.size() - at < total) return invalid_archive("Invalid Central Directory header");

    CentralRecord record;
    record.flags = le16(h + 8);
    record.method = le16(h + 10);
    record.crc32 = le32(h + 16);
    record.compressed_size = le32(h + 20);
    record.uncompressed_size = le32(h + 24);
    record.local_header_offset = le32(h + 42);
    record.raw_name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_length);
    KVT_TRY(apply_zip64_extra(record, h + kCentralHeaderSize + name_length, extra_length));
    records.push_back(std::move(record));
    at += total;
  }
  return records;
}

}  // namespace

Result<ZipArchive> ZipArchive::open(ByteSource& source) {
  KVT_TRY_ASSIGN(const DirectoryLocation location, find_directory(source));
  const std::uint64_t end = location.end_record;
  // The directory must fit between its offset and the end record; the check is written so that
  // offset + size cannot overflow.
  if (location.offset > end || location.size > end - location.offset) {
    return invalid_archive("Invalid central directory size or offset");
  }
  // Normally the directory ends where the end record begins; anything between the stated end
  // and the record is data put in front of the archive.
  std::uint64_t prefix = end - location.offset - location.size;
  // If a central header already sits at the stated offset, the directory really is there and no
  // shift is applied. A failed read counts as no match, and the prefix is kept.
  if (prefix != 0 && location.entries != 0) {
    std::array<std::uint8_t, 4> signature{};
    if (read_exact(source, location.offset, signature) &&
        le32(signature.data()) == kCentralHeaderSignature) {
      prefix = 0;
    }
  }
  // Guards the allocation on platforms where size_t is narrower than 64 bits.
  if (location.size > std::numeric_limits<std::size_t>::max()) {
    return invalid_archive("Invalid central directory size or offset");
  }
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(location.size));
  if (auto read = read_exact(source, location.offset + prefix, directory); !read) {
    return io_error(read.error());
  }
  // Records are parsed in directory order, so entry indexes follow that order.
  KVT_TRY_ASSIGN(auto records, read_records(directory, location.entries));
  return ZipArchive(source, std::move(records), prefix);
}

Result<ZipEntry> ZipArchive::entry(std::size_t index) {
  if (index >= records_.size()) return invalid_archive("No such entry");
  const CentralRecord& record = records_[index];
  if ((record.flags & kFlagEncrypted) != 0 || record.method == kMethodAes) {
    return unsupported_archive("Password required to decrypt file");
  }
  const std::uint16_t method = record.method;
  if (method != kStored && method != kDeflate && method != kDeflate64 && method != kBzip2 &&
      method != kLzma && method != kZstd) {
    return unsupported_archive("Compression method not supported");
  }

  // Offsets in the directory count from the archive's start, so the prefix found by open is added.
  const std::uint64_t header_at = record.local_header_offset + prefix_;
  std::array<std::uint8_t, kLocalHeaderSize> header{};
  // A sum smaller than the offset means the addition wrapped.
  if (header_at < record.local_header_offset) return invalid_archive("Invalid local file header");
  if (auto read = read_exact(*source_, header_at, header); !read) return io_error(read.error());
  if (le32(header.data()) != kLocalHeaderSignature) {
    return invalid_archive("Invalid local file header");
  }
  // The local header's own name and extra lengths decide where the data starts, since they may
  // differ from the central record's.
  std::uint64_t data_at =
      header_at + kLocalHeaderSize + le16(header.data() + 26) + le16(header.data() + 28);
  // The data range takes its length from the central record's compressed size.
  std::uint64_t data_size = record.compressed_size;

  // Names are UTF-8 when the flag is set, otherwise code page 437, and the result is converted to
  // UTF-8 either way.
  std::string name = (record.flags & kFlagUtf8) != 0 ? utf8_lossy(record.raw_name)
                                                     : cp437_to_utf8(record.raw_name);
  std::unique_ptr<Decoder> decoder;
  switch (method) {
    case kStored:
      decoder = make_stored_decoder(CompressedInput(*source_, data_at, data_size));
      break;
    case kDeflate:
      decoder = make_inflate_decoder(CompressedInput(*source_, data_at, data_size));
      break;
    case kDeflate64:
      decoder = make_deflate64_decoder(CompressedInput(*source_, data_at, data_size));
      break;
    case kBzip2:
      decoder = make_bzip2_decoder(CompressedInput(*source_, data_at, data_size));
      break;
    case kZstd:
      decoder = make_zstd_decoder(CompressedInput(*source_, data_at, data_size));
      break;
    case kLzma: {
      // Two version bytes, the properties' length, then the properties themselves.
      std::array<std::uint8_t, 4> lzma_header{};
      // The header is 4 bytes; an entry shorter than that cannot hold it.
      if (data_size < lzma_header.size()) return invalid_archive("Invalid LZMA header");
      if (auto read = read_exact(*source_, data_at, lzma_header); !read) {
        return io_error(read.error());
      }
      const std::uint16_t properties_size = le16(lzma_header.data() + 2);
      // Only 5-byte properties are accepted; the check subtracts so that it cannot overflow.
      if (properties_size != 5 || data_size - lzma_header.size() < properties_size) {
        return invalid_archive("Invalid LZMA header");
      }
      std::array<std::uint8_t, 5> properties{};
      if (auto read = read_exact(*source_, data_at + lzma_header.size(), properties); !read) {
        return io_error(read.error());
      }
      // For example, the 4 header bytes plus 5 property bytes give 9, so the decoder reads
      // data_size - 9 bytes starting 9 bytes in.
      const std::uint64_t skip = lzma_header.size() + properties.size();
      auto lzma =
          make_lzma_decoder(properties, CompressedInput(*source_, data_at + skip, data_size - skip),
                            record.uncompressed_size);
      // A decoder that fails to start is reported as an invalid archive.
      if (!lzma) return invalid_archive(lzma.error());
      decoder = std::move(*lzma);
      break;
    }
    default:
      // Every method accepted above has its own case, so this is not reached.
      break;
  }
  return ZipEntry(std::move(name), std::move(decoder), record.crc32, record.uncompressed_size);
}

ZipEntry::ZipEntry(std::string name, std::unique_ptr<Decoder> decoder, std::uint32_t crc32,
                   std::uint64_t size)
    : name_(std::move(name)),
      decoder_(std::move(decoder)),
      expected_crc_(crc32),
      expected_size_(size) {}

// Returns 0 at the end of the content and on every later call once the checks have passed.
Result<std::size_t> ZipEntry::read(std::span<std::uint8_t> out) {
  if (finished_ || out.empty()) return std::size_t{0};
  KVT_TRY_ASSIGN(const std::size_t n, decoder_->read(out));
  // The decoder's 0 marks the end of the content. Size, then CRC, are checked there; only a
  // passing check sets finished_, so a failing entry fails again on the next read.
  if (n == 0) {
    if (produced_ != expected_size_) return fail("entry content does not match its recorded size");
    if (crc_ != expected_crc_) return fail("Invalid checksum");
    finished_ = true;
    return std::size_t{0};
  }
  produced_ += n;
  // Content beyond the recorded size is corrupt; stopping here also bounds what gets written.
  if (produced_ > expected_size_) return fail("entry content does not match its recorded size");
  // Only the n bytes produced go into the CRC; crc32_z takes a size_t length.
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out.data(), n));
  return n;
}

}  // namespace kvt::zip
