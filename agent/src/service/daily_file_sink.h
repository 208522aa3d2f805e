// Appends lines to "{dir}/{prefix}.YYYY-MM-DD", the date being the UTC day of each line's
// own timestamp, so a line written after midnight UTC lands in the next day's file.
// Whenever a day's file is opened (at start and at each new day), the daily files whose
// day lies more than `keep_days` before it are removed, so the folder cannot grow
// without bound however much is logged.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace qor::agent::log {

inline constexpr int kKeepLogDays = 14;

class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  DailyFileSink(std::filesystem::path dir, std::string prefix, int keep_days = kKeepLogDays);
  ~DailyFileSink() override;
  DailyFileSink(const DailyFileSink&) = delete;
  DailyFileSink& operator=(const DailyFileSink&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open_for(const std::string& date);
  void remove_expired(const std::string& oldest_kept);

  std::filesystem::path dir_;
  std::string prefix_;
  int keep_days_;
  std::string date_;
  std::FILE* file_ = nullptr;
};

}  // namespace qor::agent::log
