#include "sandbox/engine_identity.h"

namespace qor::agent::sandbox {

// Children run as the service's own account: the engine bound to its job (the kill-switch
// permits it by its application id), the download helper with a restricted token.
Result<std::optional<SystemAccount>> find_system_account(const char*) { return std::optional<SystemAccount>(); }

Result<std::optional<EngineIdentity>> find_engine_identity() { return find_system_account(kEngineUser); }

}  // namespace qor::agent::sandbox
