#include "update/fetch_launch.h"

namespace qor::agent::update {

Result<FetchLaunch> plan_fetch_launch(const AccountLookup&, std::uint64_t) {
  FetchLaunch launch;
  launch.spawn.kill_on_close_job = true;
  launch.spawn.restricted_token = true;
  return launch;
}

Status end_account_processes(const sandbox::SystemAccount&) { return {}; }

}  // namespace qor::agent::update
