#pragma once
// Random-access bytes of an archive: an opened file read by position, or memory (fuzzing).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace kvt::zip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; fewer bytes only at the end of the source. Errors are the
  // operating system's message.
  virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Borrows an open descriptor; reads with pread, so no shared file position is involved.
class FileSource final : public ByteSource {
 public:
  static Result<FileSource> from_descriptor(int fd);
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads exactly out.size() bytes or fails ("unexpected end of file" when the source is short).
Status read_exact(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out);

}  // namespace kvt::zip
