#include <sys/stat.h>

#include <cerrno>

#include "update/file_mode.h"

namespace qor::agent::update {

Status apply_archived_mode(const std::filesystem::path& file, std::uint32_t unix_mode) {
  const mode_t mode = static_cast<mode_t>(unix_mode) & 0755;
  if (::chmod(file.c_str(), mode) != 0) return Error(errno_text(errno)).context("chmod " + file.string());
  return {};
}

}  // namespace qor::agent::update
