#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "agent_pipe_facts.h"
#include "service/paths.h"
#include "unique_fd.h"
#include "utf8.h"

namespace qor::agent {

namespace fs = std::filesystem;

namespace {

Error os_error(const std::string& what) { return Error(errno_text(errno)).context(what); }

// Root's, or the agent's own user's when it runs without root (a developer's foreground
// run); for a root agent the two are the same.
bool trusted_owner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// One folder on the way. `shared_ok`: a sticky folder writable by all (/tmp) may stand
// above ours, since nobody can rename or remove another user's entries in it.
Status check_folder(const fs::path& dir, bool shared_ok) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return os_error("stat " + dir.string());
  if (!S_ISDIR(st.st_mode)) return Error(dir.string() + " is not a folder");
  if (!trusted_owner(st.st_uid)) {
    return Error(fmt::format("{} belongs to uid {}, not root", dir.string(), st.st_uid));
  }
  const bool writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (writable_by_others && !(shared_ok && (st.st_mode & S_ISVTX) != 0)) {
    return Error(fmt::format("{} is writable by group or others (mode {:04o})", dir.string(),
                             st.st_mode & 07777));
  }
  return {};
}

// `folder` (which exists) and every folder above it, as the kernel walks them: links on
// the way are resolved, and the folder holding a link counts too, since whoever can write
// there can point the link elsewhere.
Status check_trusted_folder(const fs::path& folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return Error(ec.message()).context("resolve " + folder.string());
  // The folder holding `folder` itself, when `folder` is a link: empty if it cannot be
  // resolved (then `real`'s own chain is all there is to check).
  const fs::path holder = fs::canonical(fs::absolute(folder, ec).parent_path(), ec);
  std::set<fs::path> above;
  for (const fs::path& start : {real.parent_path(), holder}) {
    if (start.empty()) continue;
    for (fs::path p = start;; p = p.parent_path()) {
      above.insert(p);
      if (p == p.root_path()) break;
    }
  }
  above.erase(real);
  for (const fs::path& dir : above) {
    if (Status st = check_folder(dir, true); !st) return st;
  }
  return check_folder(real, false);
}

// Missing folders on the way are created root's, 0755, whatever the umask.
Status make_folders(const fs::path& dir) {
  fs::path path;
  for (const auto& part : dir) {
    path /= part;
    if (::mkdir(path.c_str(), 0755) == 0) {
      if (::chmod(path.c_str(), 0755) != 0) return os_error("chmod " + path.string());
    } else if (errno != EEXIST) {
      return os_error("create folder " + path.string());
    }
  }
  return {};
}

}  // namespace

std::filesystem::path data_dir() {
  // A value that is not text (not valid UTF-8) counts as unset, as on Windows.
  const char* programdata = std::getenv("PROGRAMDATA");
  if (programdata != nullptr && *programdata != '\0' && is_valid_utf8(programdata)) {
    return std::filesystem::path(programdata) / "QOR";
  }
  return "/var/lib/qor";
}

Status ensure_data_dir(const std::filesystem::path& data) {
  if (Status st = make_folders(data); !st) return std::move(st).context("create data folder " + data.string());
  if (Status st = check_trusted_folder(data); !st) return std::move(st).context("refusing data folder " + data.string());
  for (const fs::path& dir : {runtime_dir(data), update_dir(data)}) {
    if (Status st = ensure_private_dir(dir); !st) return st;
  }
  return {};
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error("create folder " + dir.string());
  // O_NOFOLLOW: a link in the folder's place is refused, not followed.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == ENOTDIR) return Error(dir.string() + " is not a folder (a link?)");
    return os_error("open folder " + dir.string());
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error("stat " + dir.string());
  if (!trusted_owner(st.st_uid)) {
    return Error(fmt::format("{} belongs to uid {}, not root", dir.string(), st.st_uid));
  }
  // Nothing for others and no writes by the group; a group allowed to read (the engine's,
  // for its configuration) keeps that.
  const mode_t wanted = st.st_mode & 07777 & ~(S_IWGRP | S_IRWXO | S_ISUID | S_ISGID);
  if ((st.st_mode & 07777) != wanted && ::fchmod(fd.get(), wanted) != 0) {
    return os_error("restrict folder " + dir.string());
  }
  return {};
}

Status check_pipe_dir(const std::string& pipe) {
  std::error_code ec;
  const fs::path folder = fs::absolute(fs::path(pipe), ec).parent_path();
  // A folder that does not exist yet is as safe as the folder it would be made in; the
  // listener reports the missing folder itself.
  fs::path existing = folder;
  while (!fs::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
  if (Status st = check_trusted_folder(existing); !st) {
    return std::move(st).context("refusing socket folder " + folder.string());
  }
  return {};
}

std::string pipe_name() { return agent_pipe::pipe_path(); }

}  // namespace qor::agent
