#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "unique_fd.h"
#include "update/package_file.h"
#include "utf8_path.h"

namespace qor::agent::update {

struct PackageFile::Impl {
  UniqueFd fd;
};

PackageFile::PackageFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PackageFile::PackageFile(PackageFile&&) noexcept = default;
PackageFile& PackageFile::operator=(PackageFile&&) noexcept = default;
PackageFile::~PackageFile() = default;

Result<PackageFile> PackageFile::create(const std::filesystem::path& dir) {
  // Readable and writable by root alone, and never named: nobody can open it but
  // through the descriptor we hand out.
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd) return Error(errno_text(errno)).context("create package file in " + path_text(dir));
  return PackageFile(std::make_unique<Impl>(Impl{std::move(fd)}));
}

process::NativeFile PackageFile::native() const { return impl_->fd.get(); }

Result<std::string> PackageFile::read_all(std::uint64_t cap) const {
  struct stat st {};
  if (::fstat(impl_->fd.get(), &st) != 0) return Error(errno_text(errno)).context("read package file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cap) return Error(kOverCapText);
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(impl_->fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(errno_text(errno)).context("read package file");
    if (n == 0) break;  // shorter than it was a moment ago
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace qor::agent::update
