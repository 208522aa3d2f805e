#include "time_format.h"

#include <cstdio>

namespace qor {

namespace {

struct UtcParts {
  int year;
  unsigned month, day;
  long long seconds_of_day;
  long long micros;
};

UtcParts split(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto us = time_point_cast<microseconds>(t);
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  const auto in_day = us - day;
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()), duration_cast<seconds>(in_day).count(),
          (in_day % seconds{1}).count()};
}

}  // namespace

std::string rfc3339_micros_utc(std::chrono::system_clock::time_point t) {
  const UtcParts p = split(t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ", p.year, p.month,
                p.day, p.seconds_of_day / 3600, p.seconds_of_day / 60 % 60, p.seconds_of_day % 60,
                p.micros);
  return buf;
}

std::string utc_date(std::chrono::system_clock::time_point t) {
  const UtcParts p = split(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", p.year, p.month, p.day);
  return buf;
}

}  // namespace qor
