#pragma once
// Local times as RFC 3339 text: 2025-03-08T14:05:09.250+08:00.

#include <ctime>
#include <string>

namespace kvt {

// `local` is the broken-down local time, `nanoseconds` the fraction of its second and
// `utc_offset_seconds` the local offset east of UTC. The fraction takes 3, 6 or 9 digits as
// needed, none when it is zero.
std::string format_rfc3339(const std::tm& local, long nanoseconds, long utc_offset_seconds);

// The local clock's current time.
std::string local_time_rfc3339();

}  // namespace kvt
