#include <windows.h>

#include "update/package_file.h"
#include "utf8_path.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::agent::update {

struct PackageFile::Impl {
  win::UniqueHandle handle;
};

PackageFile::PackageFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PackageFile::PackageFile(PackageFile&&) noexcept = default;
PackageFile& PackageFile::operator=(PackageFile&&) noexcept = default;
PackageFile::~PackageFile() = default;

Result<PackageFile> PackageFile::create(const std::filesystem::path& dir) {
  // The update folder is SYSTEM's and Administrators' alone and new for every job; the
  // file is shared with nobody and goes with its last handle.
  const std::filesystem::path file = dir / "package.download";
  win::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!handle.valid()) {
    return Error("CreateFileW failed: " + win::error_text(::GetLastError()))
        .context("create package file " + path_text(file));
  }
  return PackageFile(std::make_unique<Impl>(Impl{std::move(handle)}));
}

process::NativeFile PackageFile::native() const { return reinterpret_cast<process::NativeFile>(impl_->handle.get()); }

Result<std::string> PackageFile::read_all(std::uint64_t cap) const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(impl_->handle.get(), &size)) {
    return Error("GetFileSizeEx failed: " + win::error_text(::GetLastError())).context("read package file");
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > cap) return Error(kOverCapText);
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Positional reads: the helper moved the shared file pointer to the end.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
    const std::size_t left = bytes.size() - done;
    DWORD got = 0;
    if (!::ReadFile(impl_->handle.get(), bytes.data() + done, left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left),
                    &got, &at)) {
      return Error("ReadFile failed: " + win::error_text(::GetLastError())).context("read package file");
    }
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace qor::agent::update
