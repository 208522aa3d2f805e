#include "sandbox/engine_launch.h"

namespace qor::agent::sandbox {

Result<EngineLaunch> plan_engine_launch(const IdentityLookup&) {
  EngineLaunch launch;
  launch.spawn.kill_on_close_job = true;
  return launch;
}

// The engine runs as the service's own account, which owns the file already.
Status let_engine_read(const std::filesystem::path&, const std::filesystem::path&,
                       const EngineIdentity&) {
  return {};
}

}  // namespace qor::agent::sandbox
