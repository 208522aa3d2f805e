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

struct EngineIdentity {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;  // the account's own group, which may read the engine's config
};

// The engine account; nullopt when it does not exist (and always on Windows, where the
// engine runs as the service's account inside its job). An error when the account
// database could not be read.
Result<std::optional<EngineIdentity>> find_engine_identity();

}  // namespace qor::agent::sandbox
