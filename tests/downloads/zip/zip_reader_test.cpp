/*
 * Checks the Zip reader end to end. Archives come from Python, from 7-Zip, or from build_archive
 * with hand-written Deflate64 bit streams, and are opened through a MemorySource or through a
 * FileSource over a read-only descriptor. Every entry is read back and compared with the bytes
 * that went in. read_entry drains one entry through its read calls, only_entry wraps it for
 * archives that must hold exactly one entry, and BitWriter packs the bits of the hand-made
 * streams. Failures are checked by the prefix or substring of the error text, so that errors
 * raised while opening the archive, opening an entry or reading its content stay apart.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "downloads/zip/zip_archive.hpp"
#include "support/zip_fixtures.hpp"

namespace kvt::zip {
namespace {

using namespace kvt::zip_testing;

// The archive file opened the way the extractor opens it.
class OpenedFile {
 public:
  // Holds the descriptor until destruction; copying is deleted so the descriptor is closed exactly
  // once.
  explicit OpenedFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
  ~OpenedFile() { ::close(fd_); }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  // Builds a FileSource over the held descriptor; the tests keep the OpenedFile in scope for as
  // long as the source and the archive built from it are used.
  FileSource source() const { return *FileSource::from_descriptor(fd_); }

 private:
  int fd_;
};

// Opens entry `index` and appends the output of its read calls, at most 8192 bytes each, until a
// read returns zero; the first failing call ends it with that error, so a partly read entry never
// passes as content. The name is stored before any content is read, so it is set even when reading
// fails.
Result<Bytes> read_entry(ZipArchive& archive, std::size_t index, std::string* name = nullptr) {
  auto entry = archive.entry(index);
  if (!entry) return fail(entry.error());
  if (name != nullptr) *name = entry->name();
  Bytes content;
  std::array<std::uint8_t, 8192> buffer{};
  for (;;) {
    auto n = entry->read(buffer);
    if (!n) return fail(n.error());
    if (*n == 0) return content;
    // The cast gives the iterator offset a signed type; n never exceeds the buffer size.
    content.insert(content.end(), buffer.begin(), buffer.begin() + static_cast<long>(*n));
  }
}

// Parses the bytes from memory and refuses any archive whose directory does not hold exactly one
// entry.
Result<Bytes> only_entry(const Bytes& archive_bytes, std::string* name = nullptr) {
  MemorySource source(archive_bytes);
  auto archive = ZipArchive::open(source);
  if (!archive) return fail(archive.error());
  if (archive->size() != 1) return fail("expected one entry");
  return read_entry(*archive, 0, name);
}

class ZipReader : public ::testing::Test {
 protected:
  // A folder for this fixture's generated inputs and archives; paths inside it are formed with the
  // slash operator.
  ScratchFolder scratch_{"reader"};
};

TEST_F(ZipReader, ReadsEveryMethodThatPythonWrites) {
  const Bytes text = text_bytes(300'000, 1);     // several input chunks, long matches
  const Bytes noise = random_bytes(100'000, 2);  // incompressible
  std::vector<ToolEntry> entries;
  // Three entries per method, twelve in all; the empty one makes each method's zero-length stream
  // get read too.
  for (const char* method : {"stored", "deflate", "bzip2", "lzma"}) {
    entries.push_back({method, std::string(method) + "/text.txt", text});
    entries.push_back({method, std::string(method) + "/noise.bin", noise});
    entries.push_back({method, std::string(method) + "/empty.txt", {}});
  }
  const fs::path path = scratch_ / "methods.zip";
  ASSERT_TRUE(python_zip(path, entries, scratch_.path()));

  OpenedFile file(path);
  FileSource source = file.source();
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->size(), entries.size());
  // Entries are compared by index, so the reader must list them in the order Python wrote them.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string name;
    auto content = read_entry(*archive, i, &name);
    ASSERT_TRUE(content) << entries[i].name << ": " << content.error();
    EXPECT_EQ(name, entries[i].name);
    EXPECT_EQ(*content, entries[i].content) << entries[i].name;
  }
}

TEST_F(ZipReader, ReadsZstandardEntriesAndSeveralFrames) {
  const Bytes first = text_bytes(200'000, 3);
  const Bytes second = random_bytes(70'000, 4);
  RawEntry one = zstd_entry("one.txt", first);
  // Two frames back to back in one entry decode as their concatenation.
  RawEntry two = zstd_entry("two.bin", first);
  // Only this entry's compressed data is used: appended to two's data, it becomes a second frame.
  const RawEntry tail = zstd_entry("x", second);
  two.data.insert(two.data.end(), tail.data.begin(), tail.data.end());
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  // The checksum and size must describe the concatenation, or the content checks at the end of the
  // stream would refuse the entry.
  two.crc32 = crc32_of(both);
  two.size = both.size();

  const Bytes archive_bytes = build_archive({one, two});
  MemorySource source(archive_bytes);
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(read_entry(*archive, 0).value_or(Bytes{}), first);
  EXPECT_EQ(read_entry(*archive, 1).value_or(Bytes{}), both);
}

TEST_F(ZipReader, ReadsDeflate64ArchivesThat7zWrites) {
  // Long runs give lengths beyond 258 (code 285 with 16 extra bits); a 40 KB block repeated
  // gives distances beyond 32 KiB (codes 30 and 31); noise gives stored blocks.
  const Bytes block = random_bytes(40'000, 5);
  // Three copies make 120,000 bytes, so the second and third copies can match at a distance of
  // 40,000.
  Bytes repeated = block;
  repeated.insert(repeated.end(), block.begin(), block.end());
  repeated.insert(repeated.end(), block.begin(), block.end());
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"zeros.bin", Bytes(1'000'000, 0)},   {"far.bin", repeated},
      {"text.txt", text_bytes(500'000, 6)}, {"noise.bin", random_bytes(200'000, 7)},
      {"tiny.txt", to_bytes("a")},          {"empty.txt", {}},
  };
  for (const auto& [name, content] : files) write_bytes(scratch_ / "in" / name, content);

  // Both levels must decode; each writes its own archive, named after the level.
  for (const char* level : {"-mx=1", "-mx=9"}) {
    const fs::path path = scratch_ / (std::string("d64") + level + ".zip");
    ASSERT_TRUE(seven_zip(path, scratch_ / "in", {"-mm=Deflate64", level}));
    OpenedFile file(path);
    FileSource source = file.source();
    auto archive = ZipArchive::open(source);
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(archive->size(), files.size());
    // 7-Zip chooses the entry order, so each entry is compared with the input file of the name the
    // archive reports.
    for (std::size_t i = 0; i < archive->size(); ++i) {
      std::string name;
      auto content = read_entry(*archive, i, &name);
      ASSERT_TRUE(content) << name << ": " << content.error();
      EXPECT_EQ(*content, read_bytes(scratch_ / "in" / name)) << name << " " << level;
    }
  }
}

// Writes Deflate bit streams by hand: Huffman codes most significant bit first, other fields
// least significant bit first.
class BitWriter {
 public:
  // Writes the low `bits` bits of value, least significant first, as block headers and extra bits
  // are sent.
  void field(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) bit((value >> i) & 1U);
  }
  // Writes the low `bits` bits most significant first, as Huffman codes are sent.
  void code(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bit((value >> i) & 1U);
  }
  // Fixed-code symbols of the literal/length alphabet.
  void fixed_symbol(int symbol) {
    // The four ranges of the fixed literal/length code. For example, 'a' (97) becomes 0x30 + 97 =
    // 0x91 in 8 bits, and end of block (256) is seven zero bits.
    if (symbol < 144) {
      code(0x30 + symbol, 8);
    } else if (symbol < 256) {
      code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
      code(symbol - 256, 7);
    } else {
      code(0xC0 + symbol - 280, 8);
    }
  }
  Bytes bytes() const { return out_; }

 private:
  // Packs bits into bytes from the lowest bit upward and starts a zero byte whenever the last one
  // is full; a partial final byte keeps zeros in its high bits.
  void bit(std::uint32_t b) {
    if (used_ == 0) out_.push_back(0);
    out_.back() |= static_cast<std::uint8_t>(b << used_);
    used_ = (used_ + 1) % 8;
  }
  Bytes out_;
  int used_ = 0;
};

TEST_F(ZipReader, Deflate64LongLengthsAndFarDistanceCodes) {
  BitWriter w;
  w.field(1, 1);  // last block
  w.field(1, 2);  // fixed codes
  w.fixed_symbol('a');
  w.fixed_symbol(285);  // length 3 + 65535: the longest match
  w.field(65535, 16);
  w.code(0, 5);         // distance 1
  w.fixed_symbol(285);  // length 3 + 1000
  w.field(1000, 16);
  // By now 1 + 65538 = 65539 bytes exist, so a distance of 65536 stays inside the output and
  // copies 'a' bytes.
  w.code(31, 5);  // distance 49153 + 16383 = 65536, the whole window
  w.field(16383, 14);
  w.fixed_symbol('b');
  w.fixed_symbol(258);  // length 4
  w.code(30, 5);        // distance 32769 + 7
  w.field(7, 14);
  w.fixed_symbol(256);

  // 1 + 65538 + 1003 = 66542 'a' bytes, then 'b', then four bytes copied from 32776 back, taken
  // one at a time as the decoder copies them.
  Bytes expected(1 + 65538 + 1003, 'a');
  expected.push_back('b');
  for (int i = 0; i < 4; ++i) expected.push_back(expected[expected.size() - 32776]);
  // Method 9 is the one whose corrupt data the error test expects to be reported as Deflate64; the
  // checksum and size are those of the expected output.
  RawEntry entry{"long.bin", w.bytes(), 9, 0, crc32_of(expected), expected.size()};
  auto content = only_entry(build_archive({entry}));
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(*content, expected);

  // A distance reaching before the first byte is refused.
  BitWriter early;
  early.field(1, 1);
  early.field(1, 2);
  early.fixed_symbol('a');
  early.fixed_symbol(257);  // length 3
  early.code(1, 5);         // distance 2, one byte too far
  early.fixed_symbol(256);
  // The checksum 0 and size 4 are never checked: decoding must stop at the bad distance first.
  RawEntry too_far{"far.bin", early.bytes(), 9, 0, 0, 4};
  auto refused = only_entry(build_archive({too_far}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("too far back"), std::string::npos) << refused.error();
}

TEST_F(ZipReader, ReadsZip64RecordsAndExtraFields) {
  const Bytes content = text_bytes(5'000, 8);
  const Bytes archive_bytes = build_archive(
      {stored_entry("a.txt", content), stored_entry("b/c.txt", to_bytes("c"))}, {.zip64 = true});
  MemorySource source(archive_bytes);
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->size(), 2u);
  EXPECT_EQ(read_entry(*archive, 0).value_or(Bytes{}), content);
  EXPECT_EQ(read_entry(*archive, 1).value_or(Bytes{}), to_bytes("c"));
}

TEST_F(ZipReader, FindsEntriesBehindAPrependedStub) {
  for (const bool zip64 : {false, true}) {
    const Bytes archive_bytes = build_archive({stored_entry("a.txt", to_bytes("hello"))},
                                              {.zip64 = zip64, .prefix = random_bytes(1000, 9)});
    EXPECT_EQ(only_entry(archive_bytes).value_or(Bytes{}), to_bytes("hello")) << zip64;
  }
}

TEST_F(ZipReader, TheLastEndRecordCountsEvenWhenItsCommentIsCutShort) {
  // The entry's content is a whole archive of its own, end record included; the outer
  // archive's end record claims a one-byte comment that the file does not hold.
  const Bytes inner = build_archive({stored_entry("file", to_bytes("data"))});
  Bytes outer = build_archive({stored_entry("FILE", inner)});
  // With no comment, the last two bytes of the end record are its comment length; setting the low
  // byte to 1 claims one more byte than the file holds.
  outer[outer.size() - 2] = 1;
  std::string name;
  auto content = only_entry(outer, &name);
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(name, "FILE");
  // The inner archive's end record fits the file, yet the reader must use the outer one and return
  // the inner archive whole as content.
  EXPECT_EQ(*content, inner);
}

TEST_F(ZipReader, LocatorBytesInANameAreNoZip64Records) {
  // The last directory record's name ends right before the end record, where a ZIP64 locator
  // would be; the end record has no saturated field, so there is none.
  std::string locator_name("PK\x06\x07", 4);
  // Four signature bytes and sixteen zeros make a 20-byte name; the second case puts four more
  // signature bytes in front.
  locator_name += std::string(16, '\0');
  for (const std::string& name : {locator_name, std::string("PK\x06\x06") + locator_name}) {
    std::string read_name;
    auto content = only_entry(build_archive({stored_entry(name, to_bytes("x"))}), &read_name);
    ASSERT_TRUE(content) << content.error();
    // Only the prefix is compared, since the rest of the name holds zero bytes.
    EXPECT_EQ(read_name.substr(0, 2), "PK");
    EXPECT_EQ(*content, to_bytes("x"));
  }
}

TEST_F(ZipReader, AnArchiveOfOnlyItsEndRecordHasNoEntries) {
  // With no entries, build_archive writes only the 22-byte end record and no directory.
  const Bytes end_only = build_archive({});
  ASSERT_EQ(end_only.size(), 22u);
  MemorySource source(end_only);
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->size(), 0u);
}

TEST_F(ZipReader, DecodesNamesByTheLanguageEncodingFlag) {
  const std::string utf8_name = "订单/照片.jpg";
  std::string cp437_name;
  for (int b = 0x80; b <= 0xFF; ++b) cp437_name += static_cast<char>(b);
  // 0x0800 marks a name as UTF-8; each broken run becomes one U+FFFD, so the lone 0xFF and the
  // cut-short pair give one replacement each. Without the flag, bytes above 0x7F are mapped
  // through code page 437, as the last case expects.
  const std::vector<std::pair<RawEntry, std::string>> cases = {
      {stored_entry(utf8_name, {}, 0x0800), utf8_name},
      {stored_entry("ok\xFFname\xE8\xAE", {}, 0x0800), "ok\xEF\xBF\xBDname\xEF\xBF\xBD"},
      {stored_entry("plain.txt", {}), "plain.txt"},
      {stored_entry("\x80\x94\xE1.txt", {}), "Çöß.txt"},
  };
  for (const auto& [entry, expected] : cases) {
    std::string name;
    ASSERT_TRUE(only_entry(build_archive({entry}), &name));
    EXPECT_EQ(name, expected);
  }
}

TEST_F(ZipReader, RefusesEncryptedAndUnknownEntriesWhenOpened) {
  // Flag 0x0001 marks the entry as encrypted.
  RawEntry traditional = stored_entry("secret.txt", to_bytes("xxxxxxxxxxxx"), 0x0001);
  RawEntry aes = stored_entry("aes.txt", to_bytes("xxxxxxxxxxxx"), 0x0001);
  // Method 99 with this central extra field is expected to give the same password error as the
  // traditional case.
  aes.method = 99;
  aes.central_extra = {0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 'A', 'E', 0x03, 0x08, 0x00};
  RawEntry implode = stored_entry("old.txt", to_bytes("x"));
  // Method 6 is neither encrypted nor supported, so it gets the compression-method error instead.
  implode.method = 6;
  const Bytes archive_bytes =
      build_archive({traditional, aes, implode, stored_entry("fine.txt", to_bytes("ok"))});
  MemorySource source(archive_bytes);
  auto archive = ZipArchive::open(source);
  // Unsupported entries do not stop the archive from opening: each is refused only when entry() is
  // asked for it, and the fourth entry still reads.
  ASSERT_TRUE(archive) << archive.error();
  for (std::size_t i : {0, 1}) {
    auto entry = archive->entry(i);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "unsupported Zip archive: Password required to decrypt file");
  }
  auto entry = archive->entry(2);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(), "unsupported Zip archive: Compression method not supported");
  EXPECT_EQ(read_entry(*archive, 3).value_or(Bytes{}), to_bytes("ok"));
}

TEST_F(ZipReader, RefusesArchivesThat7zEncrypts) {
  write_bytes(scratch_ / "in" / "a.txt", to_bytes("secret content"));
  for (const char* method : {"-mem=ZipCrypto", "-mem=AES256"}) {
    // method + 5 skips the "-mem=" prefix, naming the archives ZipCrypto.zip and AES256.zip.
    const fs::path path = scratch_ / (std::string(method + 5) + ".zip");
    ASSERT_TRUE(seven_zip(path, scratch_ / "in", {"-pSecret", method}));
    const Bytes bytes = read_bytes(path);
    MemorySource source(bytes);
    auto archive = ZipArchive::open(source);
    ASSERT_TRUE(archive) << archive.error();
    auto entry = archive->entry(0);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "unsupported Zip archive: Password required to decrypt file");
  }
}

TEST_F(ZipReader, ContentErrorsComeFromTheStream) {
  RawEntry bad_crc = stored_entry("a.txt", to_bytes("hello"));
  // Flipping the low bit leaves the data intact and changes only the recorded checksum.
  bad_crc.crc32 ^= 1;
  RawEntry short_size = stored_entry("b.txt", to_bytes("hello"));
  // Five stored bytes under a recorded size of three.
  short_size.size = 3;
  RawEntry garbage = stored_entry("c.txt", random_bytes(64, 10));
  garbage.method = 8;
  // Random bytes under method 8 and a recorded size of 1000; the copies under methods 9 and 93
  // reuse the same data.
  garbage.size = 1000;
  RawEntry garbage64 = garbage;
  garbage64.method = 9;
  RawEntry bad_zstd = garbage;
  bad_zstd.method = 93;

  const std::vector<std::pair<RawEntry, std::string>> cases = {
      {bad_crc, "Invalid checksum"},
      {short_size, "entry content does not match its recorded size"},
      {garbage, "corrupt Deflate data"},
      {garbage64, "Deflate64"},
      {bad_zstd, "corrupt Zstandard data"},
  };
  for (const auto& [entry, expected] : cases) {
    // Each expected text is matched as a substring of the error message.
    auto content = only_entry(build_archive({entry}));
    ASSERT_FALSE(content) << entry.name;
    EXPECT_NE(content.error().find(expected), std::string::npos) << content.error();
  }
}

TEST_F(ZipReader, RefusesArchivesWithoutAReadableDirectory) {
  Bytes truncated = build_archive({stored_entry("a.txt", to_bytes("hello"))});
  truncated.resize(truncated.size() - 30);  // cuts into the end record
  Bytes moved = build_archive({stored_entry("a.txt", to_bytes("hello"))});
  moved[moved.size() - 6] = 0x7F;  // the directory's offset now points past the end record
  // The empty input and a bare local header signature hold no end record at all.
  const std::vector<Bytes> cases = {{}, to_bytes("PK\x03\x04 not really"), truncated, moved};
  for (const auto& bytes : cases) {
    MemorySource source(bytes);
    auto archive = ZipArchive::open(source);
    ASSERT_FALSE(archive);
    // rfind from position 0 checks that the message starts with the prefix.
    EXPECT_EQ(archive.error().rfind("invalid Zip archive: ", 0), 0u) << archive.error();
  }
}

}  // namespace
}  // namespace kvt::zip
