#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic_file.h"
#include "unique_fd.h"

namespace qor::files {

namespace {

using detail::WriteStep;

Error os_error() { return Error(errno_text(errno)); }

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The temporary file: created here and now, never an entry that was already there.
Result<UniqueFd> create_temp(int folder, const std::string& name, mode_t mode) {
  // Whatever has this name goes first; unlinkat removes the entry itself, so a link's
  // target is untouched and a FIFO is never opened. A folder there is not removed, and
  // then the exclusive create below fails.
  ::unlinkat(folder, name.c_str(), 0);
  // O_EXCL: an entry that reappeared meanwhile fails the create rather than being opened
  // (and with O_CREAT a link is then not followed either); O_NOFOLLOW says so outright;
  // O_NONBLOCK: whatever happens, opening never waits for a FIFO's other end.
  UniqueFd fd(::openat(folder, name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd) return os_error();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return Error("not a plain file of our own");
  // The umask may have narrowed the mode; the caller asked for exactly this one.
  if (::fchmod(fd.get(), mode) != 0) return os_error();
  return fd;
}

Status fill(UniqueFd file, std::string_view bytes) {
  if (Status st = write_all(file.get(), bytes); !st) return st;
  if (::fsync(file.get()) != 0) return os_error();
  // Some file systems report a failed write only when the file is closed.
  if (::close(file.release()) != 0) return os_error();
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWriteOptions& options) {
  const auto fail = [&](Error cause, WriteStep step) {
    return detail::step_failure(std::move(cause), step, target, options);
  };
  const std::filesystem::path folder_path = target.has_parent_path() ? target.parent_path() : ".";
  const std::string temp_name = temp_path_for(target.filename()).string();
  const std::string target_name = target.filename().string();

  UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(os_error().context("open folder " + folder_path.string()), WriteStep::create);
  auto file = create_temp(folder.get(), temp_name, static_cast<mode_t>(options.mode));
  if (!file) return fail(std::move(file).error(), WriteStep::create);
  if (Status st = fill(std::move(*file), bytes); !st) {
    ::unlinkat(folder.get(), temp_name.c_str(), 0);
    return fail(std::move(st).error(), WriteStep::write);
  }
  // rename() swaps the directory entry in one step; a link at the target is itself
  // replaced, never followed.
  if (::renameat(folder.get(), temp_name.c_str(), folder.get(), target_name.c_str()) != 0) {
    Error cause = os_error();
    ::unlinkat(folder.get(), temp_name.c_str(), 0);
    return fail(std::move(cause), WriteStep::replace);
  }
  // The rename itself reaches the disk with the folder; a failure here loses nothing a
  // reader could see, so it is not reported.
  ::fsync(folder.get());
  return {};
}

}  // namespace qor::files
