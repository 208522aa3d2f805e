#include "file_copy.h"

#include <system_error>

namespace qor::files {

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return Error(ec.message());
  return {};
}

}  // namespace qor::files
