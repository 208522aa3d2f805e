// UTC time texts shared by log writers: RFC 3339 with microseconds, and the day name
// used for daily files.
#pragma once

#include <chrono>
#include <string>

namespace qor {

// "2026-03-01T12:34:56.123456Z"
std::string rfc3339_micros_utc(std::chrono::system_clock::time_point t);
// "2026-03-01"
std::string utc_date(std::chrono::system_clock::time_point t);

}  // namespace qor
