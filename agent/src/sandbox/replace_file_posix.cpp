#include <cstdio>

#include <cerrno>

#include "sandbox/replace_file.h"

namespace qor::agent::sandbox {

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return Error(errno_text(errno));
  return {};
}

}  // namespace qor::agent::sandbox
