// The updater's plain-text log: one line per call, "[{unix seconds}] {message}". The
// file is opened, appended to and closed for every line, so whatever happens next (the
// updater is killed, the machine goes down mid-swap) the lines before it are on disk.
// Failing to log never stops an update. Control characters in a message are written as
// escapes (\n, \u{1b}, …), so a message can never add a line of its own.
#pragma once

#include <filesystem>
#include <string_view>

namespace qor::updater {

class UpdateLog {
 public:
  explicit UpdateLog(std::filesystem::path file) : file_(std::move(file)) {}
  void line(std::string_view message) const;
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// "{data folder}/logs/updater.log".
std::filesystem::path log_file_in(const std::filesystem::path& data_dir);

}  // namespace qor::updater
