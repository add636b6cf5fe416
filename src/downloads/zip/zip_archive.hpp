#pragma once
// Our ZIP archive reader: the end records (ZIP64 included), the central directory, entries by
// position with their names, and each entry's content as a checked byte stream.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "downloads/zip/byte_source.hpp"
#include "downloads/zip/decoders.hpp"

namespace kvt::zip {

// One central-directory record, as far as reading needs it.
struct CentralRecord {
  std::string raw_name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// An opened entry: its name as text and its uncompressed content. Reading ends with a check of
// the size and CRC-32 recorded in the central directory.
class ZipEntry {
 public:
  ZipEntry(std::string name, std::unique_ptr<Decoder> decoder, std::uint32_t crc32,
           std::uint64_t size);

  const std::string& name() const { return name_; }
  // Up to out.size() bytes; 0 at the end of the content.
  Result<std::size_t> read(std::span<std::uint8_t> out);

 private:
  std::string name_;
  std::unique_ptr<Decoder> decoder_;
  std::uint32_t expected_crc_;
  std::uint64_t expected_size_;
  std::uint32_t crc_ = 0;
  std::uint64_t produced_ = 0;
  bool finished_ = false;
};

// Reads through `source`, which must outlive the archive and its entries.
class ZipArchive {
 public:
  static Result<ZipArchive> open(ByteSource& source);

  std::size_t size() const { return records_.size(); }
  // Opens entry `index` (0 to size() - 1) in central-directory order.
  Result<ZipEntry> entry(std::size_t index);

 private:
  ZipArchive(ByteSource& source, std::vector<CentralRecord> records, std::uint64_t prefix)
      : source_(&source), records_(std::move(records)), prefix_(prefix) {}

  ByteSource* source_;
  std::vector<CentralRecord> records_;
  std::uint64_t prefix_;  // bytes in front of the archive proper (self-extractors)
};

}  // namespace kvt::zip
