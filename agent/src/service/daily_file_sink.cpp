#include "service/daily_file_sink.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <time_format.h>

namespace qor::agent::log {

DailyFileSink::DailyFileSink(std::filesystem::path dir, std::string prefix)
    : dir_(std::move(dir)), prefix_(std::move(prefix)) {}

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

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  const std::string date = utc_date(msg.time);
  if (file_ == nullptr || date != date_) open_for(date);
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
