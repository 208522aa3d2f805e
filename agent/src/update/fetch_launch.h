// How the agent starts the download helper (qor-fetch) on this platform, with the
// engine's confinement and fewer rights still: the helper needs no capability at all.
//
// Linux: when the agent runs as root and the system account qor-fetch exists, the
// helper runs as that account with no capabilities in any set (the bounding set
// included), can never gain privileges through exec, starts with an empty environment
// and with only its three standard streams open, and may write no file larger than the
// size cap. Without the account it runs as root with all of that but the change of user,
// after one WARN line. An agent that is not root starts it with its own rights.
//
// Windows: the helper runs with a restricted copy of the service's token (no privileges,
// Administrators for deny only, low integrity), bound to a kill-on-close job before its
// first instruction; it keeps the service's environment (WinHTTP needs SystemRoot).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "child_process.h"
#include "error.h"
#include "sandbox/engine_identity.h"

namespace qor::agent::update {

// The helper's account; created by scripts/create-system-user.sh and the packages.
inline constexpr const char* kFetchUser = "qor-fetch";

using AccountLookup = std::function<Result<std::optional<sandbox::SystemAccount>>()>;

struct FetchLaunch {
  process::SpawnOptions spawn;
  // The account the helper runs as, when it runs as one of its own: only then may
  // end_account_processes sweep after it.
  std::optional<sandbox::SystemAccount> account;
  // Why the helper runs without its own account, worth one WARN line.
  std::optional<std::string> warning;
};

// The launch for this platform; `lookup` finds the helper's account (Linux only).
Result<FetchLaunch> plan_fetch_launch(const AccountLookup& lookup, std::uint64_t size_cap);

// Ends every process of the helper's account (Linux: a short-lived child takes the
// account's identity and signals all it can, which is exactly that account's
// processes). A helper that was taken over could leave a process in a session of its
// own, outside the group the agent kills, holding the report pipe open; the account is
// the helper's alone, so nothing else is touched. Nothing to do on Windows, where the
// job ends the helper and everything it started.
Status end_account_processes(const sandbox::SystemAccount& account);

}  // namespace qor::agent::update
