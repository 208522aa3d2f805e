// The token file on Linux, written with the user's file-system identity: the writing
// thread takes the user's fsuid and fsgid and drops the supplementary groups for the
// write, so the kernel checks every step (folders, file, rename) as if the user did it,
// and a link planted in the user's folders reaches nothing the user could not write
// anyway. All three are per-thread and given back afterwards, so the write needs no
// thread of its own: it runs on whichever thread calls it. The
// file itself goes through the shared atomic write, which never opens what it did not
// create (no FIFO can stall it, no link can lead it elsewhere).
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "agent_pipe_facts.h"
#include "atomic_file.h"
#include "auth/user_account_posix.h"

namespace qor::agent::auth {

namespace {

Error os_error(std::string what) { return Error(errno_text(errno)).context(std::move(what)); }

// Borrows the user's identity on the current thread only, until destroyed. The raw
// syscalls matter: glibc's wrappers of setgroups would change every thread of the agent.
class FsIdentity {
 public:
  static Result<std::unique_ptr<FsIdentity>> assume(const UserAccount& user) {
    auto self = std::unique_ptr<FsIdentity>(new FsIdentity());
    const long count = ::syscall(SYS_getgroups, 0, nullptr);
    if (count < 0) return os_error("read supplementary groups");
    self->old_groups_.resize(static_cast<std::size_t>(count));
    if (count > 0 && ::syscall(SYS_getgroups, count, self->old_groups_.data()) != count) {
      return os_error("read supplementary groups");
    }
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) {
      if (errno != EPERM) return os_error("drop supplementary groups");
      self->old_groups_.clear();  // unchanged, so nothing to give back
    } else {
      self->groups_dropped_ = true;
    }
    self->old_gid_ = static_cast<gid_t>(setfsgid(user.gid));
    self->old_uid_ = static_cast<uid_t>(setfsuid(user.uid));
    // setfsuid reports no error; asking again returns the value now in force.
    if (static_cast<uid_t>(setfsuid(user.uid)) != user.uid ||
        static_cast<gid_t>(setfsgid(user.gid)) != user.gid) {
      return Error("setfsuid/setfsgid refused").context("take the user's identity");
    }
    return self;
  }
  ~FsIdentity() {
    setfsuid(old_uid_);
    setfsgid(old_gid_);
    if (groups_dropped_) (void)::syscall(SYS_setgroups, old_groups_.size(), old_groups_.data());
  }
  FsIdentity(const FsIdentity&) = delete;
  FsIdentity& operator=(const FsIdentity&) = delete;

 private:
  FsIdentity() : old_uid_(static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)))), old_gid_(static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)))) {}
  uid_t old_uid_;
  gid_t old_gid_;
  std::vector<gid_t> old_groups_;
  bool groups_dropped_ = false;
};

Status make_dirs(const std::filesystem::path& dir) {
  std::filesystem::path path;
  for (const auto& part : dir) {
    path /= part;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return os_error("mkdir " + path.string());
  }
  return {};
}

Status write_as_user(const UserAccount& user, std::string_view token) {
  auto identity = FsIdentity::assume(user);
  if (!identity) return std::move(identity).error();
  const std::filesystem::path dir = agent_pipe::linux_token_folder(user.home);
  if (Status st = make_dirs(dir); !st) return std::move(st).context("mkdir ~/.local/share/com.qor");
  // The shared atomic write: whatever the user left at agent.tok.tmp (a FIFO that would
  // block an open, a link to someone else's file) is removed rather than opened, and
  // rename() swaps agent.tok in one step, so readers see the old token or the new one,
  // never a missing or partial file.
  return files::write_file_atomically(dir / agent_pipe::kTokenFileName, token,
                                      {.create_context = "create temp token file",
                                       // A failed write or flush is reported as the system's error alone.
                                       .write_context = "",
                                       .replace_context = "rename token file into place"});
}

class PosixTokenWriter final : public TokenWriter {
 public:
  explicit PosixTokenWriter(SessionUserResolver resolver) : resolver_(std::move(resolver)) {}

  Status write(SessionId session, std::string_view token) override {
    auto user = resolver_(session);
    if (!user) return std::move(user).error();
    try {
      return write_as_user(*user, token);
    } catch (const std::exception& e) {
      return Error(e.what());
    }
  }

 private:
  SessionUserResolver resolver_;
};

}  // namespace

std::shared_ptr<TokenWriter> make_posix_token_writer(SessionUserResolver resolver) {
  return std::make_shared<PosixTokenWriter>(std::move(resolver));
}

}  // namespace qor::agent::auth
