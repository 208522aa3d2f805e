// What a run profile may ask of the engine.
//
// The engine runs with the agent's system rights, but its configuration comes from an
// unprivileged client. Left unchecked, a profile could make the engine read or write
// host files (logs, caches, certificates, downloaded UIs), run host programs, open
// listeners for other local users, or change system-wide settings. The agent therefore
// accepts only profiles that keep the engine inside its job: one tun inbound, outbounds,
// routing and DNS, and a statistics endpoint on 127.0.0.1 behind a secret.
//
// Keys are compared the way the engine reads them, after simple case folding
// (sandbox/key_folding.h), and two keys of one object that fold alike are refused, so no
// spelling of a key reaches the engine that the guard did not see. The sections our
// client writes itself (the top level, the tun inbound, "log", "experimental") may hold
// only the keys it writes, spelled as it writes them; the sections the server supplies
// (outbounds, route, DNS) pass through apart from the named refusals. Every rule is in
// check_profile, so the whole policy reads in one place.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "json_util.h"

namespace qor::agent::sandbox {

// Success, or "profile rejected: {what}" naming the offending key. Nothing is changed.
// The walk is iterative and refuses nesting deeper than json::kMaxDepth.
Status check_profile(const json::Json& profile);

// Whether an interface name follows the client's naming: "qor-tun", or "qor-tun-" and
// six lower-case hexadecimal digits drawn per connect.
bool is_our_interface_name(std::string_view name);

// Whether `name` may stand for the engine's tunnel, which decides what the kill-switch
// lets through: it follows the client's naming, or no interface of that name exists now
// (the engine will create it). A physical adapter or the loopback never passes: "names
// the existing interface {name}, which is not ours", or "cannot be checked: {cause}".
Status check_tunnel_name(const std::string& name);

}  // namespace qor::agent::sandbox
