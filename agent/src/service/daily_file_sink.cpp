#include "service/daily_file_sink.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <time_format.h>

#include <algorithm>
#include <cctype>

namespace qor::agent::log {

namespace {

// "YYYY-MM-DD" exactly: anything else in the folder is not one of our daily files.
bool is_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '-' || std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

DailyFileSink::DailyFileSink(std::filesystem::path dir, std::string prefix, int keep_days)
    : dir_(std::move(dir)), prefix_(std::move(prefix)), keep_days_(keep_days) {}

DailyFileSink::~DailyFileSink() {
  if (file_ != nullptr) std::fclose(file_);
}

void DailyFileSink::open_for(const std::string& date) {
  if (file_ != nullptr) std::fclose(file_);
  date_ = date;
  const auto path = dir_ / (prefix_ + "." + date);
#ifdef _WIN32
  file_ = _wfopen(path.c_str(), L"ab");
#else
  // Appended to, never replaced, so not the atomic write; still never through a link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  file_ = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
  if (fd >= 0 && file_ == nullptr) ::close(fd);
#endif
}

// ISO dates order like their texts, so the comparison needs no calendar.
void DailyFileSink::remove_expired(const std::string& oldest_kept) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir_, ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix_ + ".")) continue;
    const std::string_view date = std::string_view(name).substr(prefix_.size() + 1);
    if (!is_date(date) || date >= oldest_kept) continue;
    // A file that cannot be removed stays; there is nowhere to report it but this log.
    std::error_code ignored;
    if (it->is_regular_file(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  const std::string date = utc_date(msg.time);
  if (date != date_) {
    remove_expired(utc_date(msg.time - std::chrono::days(keep_days_)));
    open_for(date);
  } else if (file_ == nullptr) {
    open_for(date);
  }
  // A file that cannot be opened drops the line: there is nowhere left to report it.
  if (file_ == nullptr) return;
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  std::fwrite(line.data(), 1, line.size(), file_);
  // Readers (the client, support staff) tail this file while the agent runs.
  std::fflush(file_);
}

void DailyFileSink::flush_() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace qor::agent::log
