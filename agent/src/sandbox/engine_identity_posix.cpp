#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "sandbox/engine_identity.h"

namespace qor::agent::sandbox {

Result<std::optional<SystemAccount>> find_system_account(const char* name) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (found != nullptr) return std::optional<SystemAccount>(SystemAccount{found->pw_uid, found->pw_gid});
    // These are how the account databases say "no such user" besides a plain null.
    if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) {
      return std::optional<SystemAccount>();
    }
    return Error(errno_text(rc)).context(std::string("look up user ") + name);
  }
}

Result<std::optional<EngineIdentity>> find_engine_identity() { return find_system_account(kEngineUser); }

}  // namespace qor::agent::sandbox
