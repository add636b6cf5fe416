// Extraction speed against Info-ZIP unzip and bsdtar on two generated archives: 1 GiB of
// 2,000 JPEG-like random files (stored) and 20,000 small text files (Deflate). The archives
// are made in a temporary folder (KVT_BENCH_DIR or the system's) and removed afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "downloads/zip/extract_zip.hpp"

// posix_spawnp hands this environment to each tool; POSIX leaves declaring it to the program.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// xorshift: fast enough that making a gigabyte does not dominate the run.
struct Noise {
  // Must start non-zero: each xorshift step maps zero to zero. The same seed always gives the same
  // sequence, so every run builds the same archives.
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Whole 8-byte words take one value each, in host byte order; each leftover byte takes the low
  // byte of a further value, so 13 bytes use one value for bytes 0–7 and five more for bytes 8–12.
  void fill(std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    for (; i + 8 <= out.size(); i += 8) {
      const std::uint64_t v = next();
      std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, out.data() + i);
    }
    for (; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(next());
  }
};

// Writes an archive entry by entry; the central directory is kept until close().
class ArchiveWriter {
 public:
  // Truncates any earlier file; offset_ counts bytes written since, which is where each entry's
  // local header starts.
  explicit ArchiveWriter(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

  // Writes a local header and the data now, and queues a central record in directory_ that points
  // back at that header's offset.
  void add(const std::string& name, const std::vector<std::uint8_t>& content, bool deflate) {
    std::vector<std::uint8_t> data = deflate ? compress(content) : content;
    // The checksum covers the uncompressed content, since readers check it after inflating.
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, content.data(), content.size()));
    const std::uint16_t method = deflate ? 8 : 0;
    std::vector<std::uint8_t> local;
    header(local, 0x04034b50, method, crc, data.size(), content.size(), name, false, 0);
    write(local);
    write(data);
    header(directory_, 0x02014b50, method, crc, data.size(), content.size(), name, true, offset_);
    // The 30 fixed header bytes, the name and the data: a stored 536,870-byte entry named
    // order-0/picture-0.jpg (21 bytes) advances the offset by 536,921.
    offset_ += local.size() + data.size();
    ++count_;
  }

  // Must follow the last add: the central directory goes at the current offset, and the end record
  // gives its size, that offset and count_ as both entry counts.
  void close() {
    const std::uint64_t directory_at = offset_;
    write(directory_);
    std::vector<std::uint8_t> end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count_);
    put16(end, count_);
    put32(end, static_cast<std::uint32_t>(directory_.size()));
    put32(end, static_cast<std::uint32_t>(directory_at));
    put16(end, 0);
    write(end);
    out_.close();
  }

 private:
  // Low byte first, as ZIP fields are stored; only the low 16 bits of x are kept.
  static void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  }
  static void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
  }
  // Builds both header kinds: a central record adds one field before the shared ones and, after
  // them, three 16-bit fields, the external attributes and the local header's offset.
  static void header(std::vector<std::uint8_t>& v, std::uint32_t signature, std::uint16_t method,
                     std::uint32_t crc, std::uint64_t packed, std::uint64_t size,
                     const std::string& name, bool central, std::uint64_t offset) {
    put32(v, signature);
    if (central) put16(v, 0x031E);  // made on Unix
    put16(v, 20);
    put16(v, 0x0800);
    put16(v, method);
    put16(v, 0);
    put16(v, 0x5B21);
    put32(v, crc);
    // Sizes and offsets go into 32-bit fields and the entry count into 16 bits; about 1 GiB in
    // 2,000 entries fits both.
    put32(v, static_cast<std::uint32_t>(packed));
    put32(v, static_cast<std::uint32_t>(size));
    put16(v, static_cast<std::uint32_t>(name.size()));
    put16(v, 0);
    if (central) {
      put16(v, 0);
      put16(v, 0);
      put16(v, 0);
      put32(v, 0100644U << 16);
      put32(v, static_cast<std::uint32_t>(offset));
    }
    v.insert(v.end(), name.begin(), name.end());
  }
  // Raw Deflate (negative window bits), without a zlib header; the buffer is sized by
  // deflateBound, so one Z_FINISH call completes the stream and total_out is its length.
  static std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& content) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&z, content.size()));
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  void write(const std::vector<std::uint8_t>& bytes) {
    out_.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::ofstream out_;
  std::vector<std::uint8_t> directory_;
  std::uint64_t offset_ = 0;
  std::uint32_t count_ = 0;
};

// 1 GiB / 2,000 rounds down to 536,870 bytes per picture, 1,073,740,000 bytes in all, in 20
// folders of 100 (i / 100).
void make_pictures(const fs::path& path) {
  constexpr std::uint64_t kTotal = 1ULL << 30;
  constexpr int kFiles = 2000;
  Noise noise{0x9E3779B97F4A7C15ULL};
  ArchiveWriter writer(path);
  std::vector<std::uint8_t> picture;
  for (int i = 0; i < kFiles; ++i) {
    picture.resize(kTotal / kFiles);
    noise.fill(picture);
    // Only the first 11 and the last 2 bytes are fixed; the rest stays random, and add() stores it
    // uncompressed.
    const std::uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    std::copy(std::begin(jfif), std::end(jfif), picture.begin());
    picture[picture.size() - 2] = 0xFF;
    picture[picture.size() - 1] = 0xD9;
    writer.add("order-" + std::to_string(i / 100) + "/picture-" + std::to_string(i) + ".jpg",
               picture, false);
  }
  writer.close();
}

void make_texts(const fs::path& path) {
  static const char* const kWords[] = {"order ",  "custom ", "engraving ", "name: ", "Li Wei ",
                                       "colour ", "red ",    "size ",      "XL ",    "\n"};
  Noise noise{42};
  ArchiveWriter writer(path);
  std::vector<std::uint8_t> text;
  for (int i = 0; i < 20000; ++i) {
    // Targets run from 1,000 to 7,999 bytes; the loop stops at the first word that reaches the
    // target, so a text can pass it by up to 9 bytes.
    const std::size_t size = 1000 + noise.next() % 7000;
    text.clear();
    while (text.size() < size) {
      const std::string_view word = kWords[noise.next() % 10];
      text.insert(text.end(), word.begin(), word.end());
    }
    writer.add("notes-" + std::to_string(i / 1000) + "/note-" + std::to_string(i) + ".txt", text,
               true);
  }
  writer.close();
}

// The tool's exit code, or -1 when it cannot be started or ends without exiting normally.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // The child is reaped before returning, which is what puts its processor time into
  // RUSAGE_CHILDREN.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t count_files(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) n += item.is_regular_file();
  return n;
}

struct Timing {
  double wall = -1;
  double cpu = -1;  // user + system, of this process or of the tool's process
};

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time counts too: on a busy machine it moves far less than the wall clock.
Timing time_of(const std::function<bool()>& work, bool in_process) {
  // RUSAGE_CHILDREN covers only waited-for children, which run() reaps before work() returns, so
  // the difference is the tool's own time.
  const int who = in_process ? RUSAGE_SELF : RUSAGE_CHILDREN;
  const double cpu_start = cpu_seconds(who);
  const auto start = Clock::now();
  // A failed extraction leaves both fields at -1.
  if (!work()) return {};
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          cpu_seconds(who) - cpu_start};
}

void compare(const std::string& label, const fs::path& archive, const fs::path& root, int rounds) {
  const fs::path out = root / "out";
  struct Tool {
    std::string name;
    std::function<bool()> extract;
    bool in_process = false;
    std::vector<double> times;
    std::vector<double> cpu_times;
  };
  std::vector<Tool> tools = {
      {"extract_zip_file",
       [&] {
         // Its progress lines are not the point here. What this program printed so far goes
         // out first: the extraction flushes standard output into /dev/null otherwise.
         std::fflush(stdout);
         const int saved = ::dup(STDOUT_FILENO);
         const int null = ::open("/dev/null", O_WRONLY);
         ::dup2(null, STDOUT_FILENO);
         auto done = kvt::extract_zip(archive.string(), out.string(), kvt::ExistingFiles::Replace,
                                      kvt::TargetFolder::ArchiveSubfolder);
         // Flushed again before restoring, so the extraction's buffered lines still go to
         // /dev/null.
         std::fflush(stdout);
         ::dup2(saved, STDOUT_FILENO);
         ::close(null);
         ::close(saved);
         // A result text containing this marker counts as a failure even though a value came back.
         return done.has_value() && done->find("错误") == std::string::npos;
       },
       true},
      {"unzip",
       [&] {
         return run({"unzip", "-qq", "-o", archive.string(), "-d", out.string()}) == 0;
       }},
      {"bsdtar",
       [&] {
         // unzip makes the -d folder itself; bsdtar needs the -C folder to exist.
         fs::create_directories(out);
         return run({"bsdtar", "-xf", archive.string(), "-C", out.string()}) == 0;
       }},
  };
  std::printf("\n%s (%.1f MiB)\n", label.c_str(),
              static_cast<double>(fs::file_size(archive)) / (1 << 20));
  for (int round = 0; round < rounds; ++round) {
    for (auto& tool : tools) {
      // Each tool starts on an empty target, and sync writes out the previous tool's files so
      // their writeback does not land in the next timing.
      fs::remove_all(out);
      ::sync();
      const Timing t = time_of(tool.extract, tool.in_process);
      tool.times.push_back(t.wall);
      tool.cpu_times.push_back(t.cpu);
      std::printf("  round %d  %-17s %8.3f s  (cpu %.3f s, %zu files)\n", round + 1,
                  tool.name.c_str(), t.wall, t.cpu, t.wall < 0 ? 0 : count_files(out));
      std::fflush(stdout);
    }
  }
  fs::remove_all(out);
  // The fastest round of each tool is compared; ratios below 1 mean extract_zip took less.
  const auto best = [](const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
  };
  const auto report = [&](const char* what, auto times_of) {
    const double ours = best(times_of(tools[0]));
    const double unzip = best(times_of(tools[1]));
    const double bsdtar = best(times_of(tools[2]));
    std::printf(
        "  best %s: ours %.3f s, unzip %.3f s, bsdtar %.3f s; ours/unzip %.2f, ours/bsdtar %.2f\n",
        what, ours, unzip, bsdtar, ours / unzip, ours / bsdtar);
  };
  report("wall", [](const Tool& tool) { return tool.times; });
  report("cpu ", [](const Tool& tool) { return tool.cpu_times; });
}

}  // namespace

int main(int argc, char** argv) {
  // At least one round: a non-numeric argument reads as 0 and becomes 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const char* base = std::getenv("KVT_BENCH_DIR");
  // mkdtemp replaces the trailing XXXXXX in place, hence the writable buffer passed through
  // data().
  std::string pattern =
      ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "kvt-zip-bench-XXXXXX")
          .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;

  std::printf("making archives in %s ...\n", root.c_str());
  // Flushed so the message shows before archive building starts.
  std::fflush(stdout);
  make_pictures(root / "pictures.zip");
  make_texts(root / "notes.zip");

  compare("2,000 JPEG-like files, 1 GiB, stored", root / "pictures.zip", root, rounds);
  compare("20,000 small text files, Deflate", root / "notes.zip", root, rounds);
  fs::remove_all(root);
  return 0;
}
