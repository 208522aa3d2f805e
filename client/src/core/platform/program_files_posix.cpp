#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/program_files.h"

namespace qor::client::platform {

std::string executableName(std::string_view program) { return std::string(program); }

Status ensurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return Error("cannot create " + folder.string());
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return Error(folder.string() + " belongs to another user");
  }
  if (::chmod(folder.c_str(), S_IRWXU) != 0) return Error("cannot restrict " + folder.string());
  return {};
}

}  // namespace qor::client::platform
