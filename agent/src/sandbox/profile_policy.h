// What a run profile may ask of the engine.
//
// The engine runs with the agent's system rights, but its configuration comes from an
// unprivileged client. Left unchecked, a profile could make the engine read or write
// host files (logs, caches, certificates, downloaded UIs), run host programs, open
// listeners for other local users, or change system-wide settings. The agent therefore
// accepts only profiles that keep the engine inside its job: one tun inbound, outbounds,
// routing and DNS, and a statistics endpoint on 127.0.0.1 behind a secret. Every rule is
// in check_profile, so the whole policy reads in one place.
#pragma once

#include "error.h"
#include "json_util.h"

namespace qor::agent::sandbox {

// Success, or "profile rejected: {what}" naming the offending key. Nothing is changed.
Status check_profile(const json::Json& profile);

}  // namespace qor::agent::sandbox
