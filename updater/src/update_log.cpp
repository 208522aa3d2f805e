#include "update_log.h"

#include <chrono>
#include <fstream>
#include <string>

#include "utf8.h"

namespace qor::updater {

void UpdateLog::line(std::string_view message) const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::string text(1, '[');
  text += std::to_string(seconds < 0 ? 0 : seconds);
  text += "] ";
  // Messages carry text from the breadcrumb and from the system: escaped, so one call
  // stays one line and nothing in them can pass for a line of ours.
  text += escape_controls(message);
  text += '\n';
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::filesystem::path log_file_in(const std::filesystem::path& data_dir) {
  return data_dir / "logs" / "updater.log";
}

}  // namespace qor::updater
