#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sandbox/engine_launch.h"
#include "sandbox/path_text.h"
#include "unique_fd.h"

namespace qor::agent::sandbox {
namespace {

// Group first, then mode: the group gains its read bit only once it is the engine's.
Status share_with_group(const std::filesystem::path& path, int open_flags, mode_t mode, gid_t gid) {
  UniqueFd fd(::open(path.c_str(), open_flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::fchown(fd.get(), static_cast<uid_t>(-1), gid) != 0 || ::fchmod(fd.get(), mode) != 0) {
    return Error(errno_text(errno)).context("let the engine read " + path_text(path));
  }
  return {};
}

// PATH is the only variable: a real engine finds the system's tools (ip, nft) by it.
// No HOME, no locale, no temporary folder: the engine writes no files of its own.
std::vector<std::string> engine_environment() { return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}; }

}  // namespace

Result<EngineLaunch> plan_engine_launch(const IdentityLookup& lookup) {
  EngineLaunch launch;
  launch.spawn.environment = engine_environment();
  launch.spawn.no_new_privileges = true;
  // Only root can hand the engine another identity. An agent that a developer runs as
  // themselves starts the engine with their rights, which are not root's either.
  if (::geteuid() != 0) return launch;
  auto identity = lookup();
  if (!identity) return std::move(identity).error();
  if (!*identity) {
    launch.warning = std::string("engine user ") + kEngineUser +
                     " not found; sing-box runs as root";
    return launch;
  }
  launch.identity = **identity;
  launch.spawn.run_as = process::RunAs{launch.identity->uid, launch.identity->gid};
  launch.spawn.capabilities = {process::Capability::net_admin, process::Capability::net_bind_service,
                               process::Capability::net_raw};
  return launch;
}

Status let_engine_read(const std::filesystem::path& runtime_dir, const std::filesystem::path& config,
                       const EngineIdentity& identity) {
  const auto gid = static_cast<gid_t>(identity.gid);
  if (Status st = share_with_group(runtime_dir, O_RDONLY | O_DIRECTORY, 0750, gid); !st) return st;
  return share_with_group(config, O_RDONLY, 0640, gid);
}

}  // namespace qor::agent::sandbox
