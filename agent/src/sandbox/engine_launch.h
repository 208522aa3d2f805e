// How the supervisor starts the engine on this platform.
//
// Linux: the engine gets a fixed environment of its own (nothing of the agent's: not
// NOTIFY_SOCKET, not the log filter, not QOR_SINGBOX_EXE), can never gain privileges
// through exec, and, when the agent runs as root and the engine account exists, runs as
// that account with CAP_NET_ADMIN, CAP_NET_BIND_SERVICE and CAP_NET_RAW as its only
// capabilities; its group may then read config.json and nothing else of the agent's.
// Without the account the engine runs with the agent's rights, after one WARN line.
//
// Windows: the engine is bound to a kill-on-close job before it runs its first
// instruction, and keeps the service's environment (Windows programs need SystemRoot
// and its kin to reach the network).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "child_process.h"
#include "error.h"
#include "sandbox/engine_identity.h"

namespace qor::agent::sandbox {

using IdentityLookup = std::function<Result<std::optional<EngineIdentity>>()>;

struct EngineLaunch {
  process::SpawnOptions spawn;
  // The account the engine runs as, when it runs as one of its own.
  std::optional<EngineIdentity> identity;
  // Why the engine runs without its own account, worth one WARN line per agent.
  std::optional<std::string> warning;
};

// The launch for this platform; `lookup` finds the engine account (Linux only).
Result<EngineLaunch> plan_engine_launch(const IdentityLookup& lookup);

// Lets the engine account read the configuration and nothing more: the runtime folder
// becomes 0750 and config.json 0640, both in the account's group, the owner unchanged.
// A separate step after the configuration is written and before the engine starts.
Status let_engine_read(const std::filesystem::path& runtime_dir,
                       const std::filesystem::path& config, const EngineIdentity& identity);

}  // namespace qor::agent::sandbox
