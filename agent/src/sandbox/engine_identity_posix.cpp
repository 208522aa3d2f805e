#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "sandbox/engine_identity.h"

namespace qor::agent::sandbox {

Result<std::optional<EngineIdentity>> find_engine_identity() {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwnam_r(kEngineUser, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (found != nullptr) return std::optional<EngineIdentity>(EngineIdentity{found->pw_uid, found->pw_gid});
    // These are how the account databases say "no such user" besides a plain null.
    if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) {
      return std::optional<EngineIdentity>();
    }
    return Error(errno_text(rc)).context(std::string("look up user ") + kEngineUser);
  }
}

}  // namespace qor::agent::sandbox
