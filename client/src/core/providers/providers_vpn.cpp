// The VPN controller and the holders it writes, wired to the rest of the container.
#include "core/health/dns_timing_probe.h"
#include "core/health/ping_probe.h"
#include "core/providers/providers.h"
#include "core/redeem/post_switch_activator.h"

namespace qor::providers {

std::shared_ptr<client::AgentClient> Providers::agentClientProvider() {
  // One agent client serves the whole app: the VPN controller, the update agent and the
  // diagnostics report all get it from here.
  if (!agent_) agent_ = std::make_shared<client::AgentClient>();
  return agent_;
}

vpn::VpnSettingsState& Providers::vpnSettingsProvider() {
  if (!vpnSettings_) vpnSettings_ = std::make_unique<vpn::VpnSettingsState>();
  return *vpnSettings_;
}

namespace {
// Creates the holders on first access from any of the three observables or from the controller, so
// all of them share one VpnHolders.
vpn::VpnHolders& holdersOf(std::unique_ptr<vpn::VpnHolders>& holders) {
  if (!holders) holders = std::make_unique<vpn::VpnHolders>();
  return *holders;
}
}  // namespace

state::Observable<std::optional<vpn::ClashApiEndpoint>>& Providers::clashEndpointProvider() {
  return holdersOf(vpnHolders_).clashEndpointProvider;
}
state::Observable<bool>& Providers::settingsSwitchInFlightProvider() {
  return holdersOf(vpnHolders_).settingsSwitchInFlightProvider;
}
state::Observable<std::optional<QString>>& Providers::settingsWarningProvider() {
  return holdersOf(vpnHolders_).settingsWarningProvider;
}

std::function<async::Task<bool>()> Providers::activateForCurrentKeyProvider() {
  // Returns a new function on each call, capturing the MeApi and sleeper by shared pointer so they
  // stay alive with the function; calling this also creates both if needed.
  return [me = meApiProvider(), sleeper = sleeperProvider()] { return redeem::activateForCurrentKey(*me, *sleeper); };
}

std::shared_ptr<vpn::VpnController> Providers::vpnControllerProvider() {
  // Built once. Each part below is resolved through its provider, so this call also creates the
  // access binding, MeApi, agent client and settings if they do not exist yet.
  if (vpnController_) return vpnController_;
  vpn::VpnControllerParts parts;
  parts.access = &accessBindingProvider();
  parts.meApi = meApiProvider();
  parts.serverClock = serverClockProvider();
  parts.agent = agentClientProvider();
  parts.launcher = std::make_shared<vpn::SingboxLauncher>();
  parts.sleeper = sleeperProvider();
  parts.settings = &vpnSettingsProvider();
  parts.store = vpn::VpnSettingsStore([prefs = preferencesStoreProvider()] { return prefs; });
  parts.holders = &holdersOf(vpnHolders_);
  parts.activateForCurrentKey = activateForCurrentKeyProvider();
  // Evaluated at each call, so the controller sees sign-ins and sign-outs published after it was
  // built.
  parts.hasSession = [this] { return sessionSnapshotProvider().value().has_value(); };
  // Same fallback as the API client's wipe report, but the kind is converted to its name for the
  // injected callback.
  parts.report = [this](client::DiagnosticKind kind, const QString& detail) {
    if (options_.reportDiagnostic) {
      options_.reportDiagnostic(client::diagnosticKindName(kind), detail);
    } else {
      diagnosticsReporterProvider()->report(kind, detail);
    }
  };
  auto probe = std::make_shared<health::PingProbe>();
  // The probe objects are owned by the captured pointers, so they live as long as the controller
  // keeps these functions.
  parts.ping = [probe](int samples) { return probe->measure(samples); };
  auto dns = std::make_shared<health::DnsTimingProbe>();
  parts.dnsTiming = [dns] { return dns->measure(); };
  vpnController_ = std::make_shared<vpn::VpnController>(std::move(parts));
  return vpnController_;
}

}  // namespace qor::providers
