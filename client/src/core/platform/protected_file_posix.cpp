#include "core/platform/protected_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "atomic_file.h"
#include "unique_fd.h"

namespace qor::client::platform {
namespace fs = std::filesystem;

Result<std::optional<std::string>> readProtectedFile(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error(errno_text(errno)).context("open " + file.string());
  }
  std::string content;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(errno_text(errno)).context("read " + file.string());
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

Status writeProtectedFile(const fs::path& file, std::string_view plaintext) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error(ec.message()).context("create folder " + file.parent_path().string());
  // Mode 0600 from the first byte, whatever the umask; a stale temporary file (which may
  // carry a wider mode) or a link planted there is removed, never written through.
  return files::write_file_atomically(file, plaintext).context("write " + file.string());
}

}  // namespace qor::client::platform
