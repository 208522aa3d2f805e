// The system account the tunnel engine runs as on Linux. The engine takes its
// configuration from an unprivileged client; as its own user, with only the network
// capabilities a tunnel needs, it cannot read or write the host's files as root even if
// a profile got past the guard. The kill-switch permits the engine's traffic by this
// same account.
#pragma once

#include <cstdint>
#include <optional>

#include "error.h"

namespace qor::agent::sandbox {

// The account's name; created by scripts/create-engine-user.sh and the packages.
inline constexpr const char* kEngineUser = "qor-engine";

// A system account of ours: the engine's, or the download helper's (update/fetch_launch.h).
struct SystemAccount {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;  // the account's own group (the engine's may read its config)
};
using EngineIdentity = SystemAccount;

// The account `name`; nullopt when it does not exist (and always on Windows, where
// children run as the service's account, confined by a job or a restricted token). An
// error when the account database could not be read.
Result<std::optional<SystemAccount>> find_system_account(const char* name);

// The engine account (find_system_account of kEngineUser).
Result<std::optional<EngineIdentity>> find_engine_identity();

}  // namespace qor::agent::sandbox
