#include "wfp/policy.h"

#include <fmt/format.h>

#include "sandbox/path_text.h"

namespace qor::agent::wfp {

namespace {

// Only the Linux engine identity is ever set; Windows matches the path alone.
std::string identity_text(const EngineIdentity& id) {
  if (id.uid) return fmt::format(" (uid {})", *id.uid);
  return "";
}

}  // namespace

std::string describe(const KillSwitchPolicy& policy) {
  std::string text = "permit loopback, DHCP, neighbour discovery";
  if (policy.tun_alias) text += fmt::format(", interface '{}'", *policy.tun_alias);
  if (policy.app) {
    text += fmt::format(", app {}{}", sandbox::path_text(*policy.app), identity_text(policy.engine));
  }
  text += "; block every other connection this machine opens";
  return text;
}

}  // namespace qor::agent::wfp
