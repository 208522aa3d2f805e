#include <windows.h>

#include <array>
#include <cstdio>

#include "sandbox/replace_file.h"

namespace qor::agent::sandbox {

// MoveFileExW rather than std::filesystem::rename: the latter refuses an existing target
// with some runtimes, and the replacing move is the whole point here.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "0x%08lx", static_cast<unsigned long>(::GetLastError()));
  return Error(std::string("MoveFileExW failed: ") + code.data());
}

}  // namespace qor::agent::sandbox
