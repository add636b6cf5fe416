/*
 * Builds RFC 3339 text from a broken-down local time, a nanosecond fraction and a UTC offset, and
 * feeds it the current clock reading with the offset that applies at that instant.
 */
#include "downloads/local_time.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kvt {

std::string format_rfc3339(const std::tm& local, long nanoseconds, long utc_offset_seconds) {
  std::array<char, 64> text{};
  int used =
      std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(text.data(), static_cast<std::size_t>(used));
  if (nanoseconds != 0) {
    // The shortest exact width is chosen: 250000000 ns gives ".250", 2000 ns gives ".000002", and
    // 1500 ns needs all nine digits, ".000001500".
    if (nanoseconds % 1'000'000 == 0) {
      used = std::snprintf(text.data(), text.size(), ".%03ld", nanoseconds / 1'000'000);
    } else if (nanoseconds % 1'000 == 0) {
      used = std::snprintf(text.data(), text.size(), ".%06ld", nanoseconds / 1'000);
    } else {
      used = std::snprintf(text.data(), text.size(), ".%09ld", nanoseconds);
    }
    out.append(text.data(), static_cast<std::size_t>(used));
  }
  // The sign comes from the seconds and the digits from their magnitude: -19800 gives 330 minutes,
  // written "-05:30".
  const long minutes = std::labs(utc_offset_seconds) / 60;
  used = std::snprintf(text.data(), text.size(), "%c%02ld:%02ld",
                       utc_offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  out.append(text.data(), static_cast<std::size_t>(used));
  return out;
}

std::string local_time_rfc3339() {
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return format_rfc3339(local, now.tv_nsec, local.tm_gmtoff);
}

}  // namespace kvt
