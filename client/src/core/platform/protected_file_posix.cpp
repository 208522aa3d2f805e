#include "core/platform/protected_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qor::client::platform {
namespace fs = std::filesystem;

namespace {

// Owns a file descriptor for one scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(errno_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> readProtectedFile(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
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
  fs::path temp = file;
  temp += ".tmp";
  ::unlink(temp.c_str());  // a stale temporary may carry a wider mode; start afresh
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return Error(errno_text(errno)).context("create " + temp.string());
  // The umask can only narrow 0600, but say it outright for the reader.
  if (::fchmod(fd.get(), 0600) != 0) return Error(errno_text(errno)).context("chmod " + temp.string());
  Status written = writeAll(fd.get(), plaintext);
  if (written && ::fsync(fd.get()) != 0) written = Error(errno_text(errno));
  if (::close(fd.release()) != 0 && written) written = Error(errno_text(errno));
  if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
    Error failure = written ? Error(errno_text(errno)) : std::move(written).error();
    ::unlink(temp.c_str());
    return failure.context("write " + file.string());
  }
  return {};
}

}  // namespace qor::client::platform
