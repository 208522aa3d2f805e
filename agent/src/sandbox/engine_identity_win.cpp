#include "sandbox/engine_identity.h"

namespace qor::agent::sandbox {

// The engine runs as the service's own account, bound to its job; the kill-switch
// permits it by its application id.
Result<std::optional<EngineIdentity>> find_engine_identity() { return std::optional<EngineIdentity>(); }

}  // namespace qor::agent::sandbox
