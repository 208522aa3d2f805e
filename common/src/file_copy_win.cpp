#include <windows.h>

#include "file_copy.h"
#include "win_text.h"

namespace qor::files {

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return Error(win::error_text(::GetLastError()));
  return {};
}

}  // namespace qor::files
