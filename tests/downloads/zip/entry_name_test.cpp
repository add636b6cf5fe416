/*
 * Tests the name handling used during extraction. utf8_lossy replaces ill-formed UTF-8,
 * cp437_to_utf8 is compared byte for byte with Python's cp437 codec, and entry_relative_path
 * either normalises an entry name to a relative path inside the target or rejects it.
 */
#include <gtest/gtest.h>

#include "downloads/zip/entry_path.hpp"
#include "downloads/zip/name_text.hpp"
#include "support/zip_fixtures.hpp"

namespace kvt::zip {
namespace {

// R joins adjacent string literals, so R R R means three replacement characters.
#define R "\xEF\xBF\xBD"  // U+FFFD

TEST(Utf8Lossy, ReplacesEachIllFormedPartOnce) {
  // The "a\xE8\xAE" "b" case is split into two literals because a hex escape would otherwise take
  // the following b as a further hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"订单.zip", "订单.zip"},
      {"\xE8\xAE", R},
      {"a\xE8\xAE"
       "b",
       "a" R "b"},
      {"\xF0\x80\x80", R R R},        // overlong lead: every byte on its own
      {"\xED\xA0\x80", R R R},        // surrogate
      {"\xC0\xAF", R R},              // overlong slash
      {"\xF4\x90\x80\x80", R R R R},  // above U+10FFFF
      {"\xFF\xFE", R R},
      {"\xF0\x9F\x98", R},  // truncated emoji
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(utf8_lossy(raw), expected) << raw;
}

TEST(Cp437, DecodesTheUpperHalfLikePython) {
  std::string raw;
  // The input covers all 128 upper-half bytes, the only ones where cp437 differs from ASCII.
  for (int b = 0x80; b <= 0xFF; ++b) raw += static_cast<char>(b);
  zip_testing::ScratchFolder scratch("cp437");
  zip_testing::write_bytes(scratch / "raw", zip_testing::to_bytes(raw));
  // python3 must be on the path; it writes the expected UTF-8 to a file the test then reads.
  ASSERT_EQ(zip_testing::run_program({"python3", "-c",
                                      "import sys; d=open(sys.argv[1],'rb').read().decode('cp437');"
                                      "open(sys.argv[2],'wb').write(d.encode('utf-8'))",
                                      (scratch / "raw").string(), (scratch / "expected").string()}),
            0);
  EXPECT_EQ(cp437_to_utf8(raw), zip_testing::read_text(scratch / "expected"));
  EXPECT_EQ(cp437_to_utf8("plain/ascii.txt"), "plain/ascii.txt");
}

TEST(EntryRelativePath, KeepsNamesInsideTheTarget) {
  // Both slash kinds separate parts, "." and ".." are resolved by name alone, and a leading
  // separator, a drive letter or any climb above the top is rejected. Dots inside a name, as in
  // "a..b", are kept.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a.txt", "a.txt"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"a/../b.txt", "b.txt"},
      {"a\\..\\b.txt", "b.txt"},
      {"./a/./b.txt", "a/b.txt"},
      {"dir/", "dir"},
      {"a//b", "a/b"},
      {"../x.txt", std::nullopt},
      {"..\\x.txt", std::nullopt},
      {"a/../../x.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\x.txt", std::nullopt},
      {"C:\\x.txt", std::nullopt},
      {"c:x.txt", std::nullopt},
      {"..", std::nullopt},
      {"a..b/..c", "a..b/..c"},
  };
  for (const auto& [name, expected] : cases) {
    const auto relative = entry_relative_path(name);
    if (!expected) {
      EXPECT_FALSE(relative) << name;
    } else {
      ASSERT_TRUE(relative) << name;
      EXPECT_EQ(relative->string(), *expected) << name;
    }
  }
  // A trailing slash or backslash marks a folder entry.
  EXPECT_TRUE(is_directory_name("a/"));
  EXPECT_TRUE(is_directory_name("a\\"));
  EXPECT_FALSE(is_directory_name("a"));
}

}  // namespace
}  // namespace kvt::zip
