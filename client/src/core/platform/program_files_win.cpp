#include "core/platform/program_files.h"

namespace qor::client::platform {

std::string executableName(std::string_view program) { return std::string(program) + ".exe"; }

Status ensurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return Error("cannot create " + folder.string());
  return {};
}

}  // namespace qor::client::platform
