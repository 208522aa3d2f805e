// The only component that brings the tunnel up or down. A connect checks access, fetches
// the server's profile (retrying network failures, recovering a missing credential by
// activating the key), refuses to run with a wrong system clock, prepares the run
// profile and hands it to the agent (or, with the legacy backend, starts the engine
// itself), and engages the kill-switch. Afterwards it keeps watch: a health probe that
// falls back once from `direct` to `reality` when the tunnel passes no traffic, the
// bundle watchdog that reconnects when the server publishes a new profile, and a
// tear-down when the key expires while connected. Setting changes that need a new
// tunnel (transport, split rules) go through here too.
//
// With the kill-switch setting on (agent backend), a reconnect the controller makes on
// its own keeps the machine closed from the old tunnel to the new one: the engine stops
// without the kill-switch being released, and the engage after the new connect replaces
// the old rule set in one step. A reconnect that fails leaves it engaged; only the
// person's disconnect (sign-out and quitting go through it) and the expiry tear-down
// release it.
//
// Every failure a person should see ends in `VpnError`; nothing is thrown to callers.
// Everything runs on the event loop; operations interleave only at their waits.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/access/access_binding_notifier.h"
#include "core/api/me_api.h"
#include "core/api/server_clock.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostic_kind.h"
#include "core/diagnostics/network_log.h"
#include "core/health/bundle_watchdog.h"
#include "core/health/ping_result.h"
#include "core/health/sleeper.h"
#include "core/vpn/agent_client.h"
#include "core/vpn/singbox_launcher.h"
#include "core/vpn/tunnel_status.h"
#include "core/vpn/vpn_control.h"
#include "core/vpn/vpn_holders.h"
#include "core/vpn/vpn_settings_state.h"
#include "core/vpn/vpn_settings_store.h"

namespace qor::vpn {

struct VpnControllerTimings {
  std::chrono::milliseconds retryStep{700};        // retry i of the profile fetch waits i × this
  std::chrono::milliseconds backendLimit{30000};   // agent connect, legacy start
  std::chrono::milliseconds postConnectProbeDelay{2000};
  std::chrono::milliseconds dnsTimingDelay{4000};
  std::chrono::milliseconds probeConfirmPause{1000};
  std::chrono::milliseconds tunnelDownLimit{6000};
  std::chrono::milliseconds tunnelDownPoll{200};
  std::chrono::milliseconds readyLimit{10000};
  std::chrono::milliseconds readyPoll{800};
  std::chrono::milliseconds traceFlush{1800};
  int traceMaxEntries = 60;
  health::BundleWatchdogTimings watchdog;
};

struct VpnControllerParts {
  access::AccessBindingNotifier* access = nullptr;
  std::shared_ptr<api::MeApi> meApi;
  std::shared_ptr<api::ServerClock> serverClock;
  std::shared_ptr<client::AgentClient> agent;
  std::shared_ptr<SingboxLauncher> launcher;  // none: the legacy backend cannot start
  VpnSettingsState* settings = nullptr;
  VpnSettingsStore store;
  VpnHolders* holders = nullptr;
  // Enrols the device for the current key and waits for its profile; true when ready.
  // Empty: recovery is not possible and the attempt ends as "not ready".
  std::function<async::Task<bool>()> activateForCurrentKey;
  // Whether a session is signed in (a transport choice without one stays local).
  std::function<bool()> hasSession;
  // DiagnosticsReporter.report; empty: nothing is reported.
  std::function<void(client::DiagnosticKind, const QString&)> report;
  // One ping measurement with that many samples; empty: the health probe is skipped.
  std::function<async::Task<health::PingResult>(int samples)> ping;
  // The DNS timing summary; empty: skipped.
  std::function<async::Task<QString>()> dnsTiming;
  TunnelStatusQuery tunnelStatus;  // empty: the platform's own
  std::shared_ptr<health::Sleeper> sleeper = health::realSleeper();
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  client::NetworkLog* log = &client::NetworkLog::instance();
  VpnControllerTimings timings;
};

class VpnController : public QObject, public VpnControl {
  Q_OBJECT
 public:
  explicit VpnController(VpnControllerParts parts);
  ~VpnController() override;

  VpnStateNotifier& state() override { return state_; }
  async::Task<void> connect() override;
  async::Task<void> disconnect() override;

  async::Task<void> setTransport(TransportPreference transport);
  async::Task<void> setSplitMode(SplitMode mode);
  async::Task<void> setSplitBypassRu(bool bypass);
  async::Task<void> setSplitUrlRules(std::vector<UrlRule> rules);
  async::Task<void> setSplitAppRules(std::vector<AppRule> rules);
  void hydrateSettings();

  // The health probe; public so the watchdog's suspect-dead action and tests reach it.
  async::Task<void> verifyTunnelOrFallback(QString reason, std::chrono::milliseconds initialDelay = {});
  async::Task<void> silentReconnect();

  bool fallbackUsed() const { return fallbackUsed_; }
  const health::BundleWatchdog* watchdog() const { return watchdog_.get(); }
  VpnHolders& holders() { return *parts_.holders; }
  VpnSettingsState& settings() { return *parts_.settings; }

 Q_SIGNALS:
  // Each line of the switch trace as it is added, for front-ends that print it.
  void traced(const QString& line);

 private:
  bool accessExpired() const;
  async::Task<void> connectAttempt();
  // The server profile, or nothing when the attempt already ended in VpnError.
  async::Task<std::optional<QJsonObject>> fetchProfile();
  async::Task<void> connectAgent(QJsonObject profile, ClashApiEndpoint endpoint);
  async::Task<void> connectLegacy(QJsonObject profile);
  // Disconnecting, the engine stopped, then idle. `keepKillSwitch`: the engine stops
  // without the kill-switch being released (a silent reconnect's own disconnect).
  async::Task<void> takeDown(bool keepKillSwitch);
  async::Task<void> stopTunnel(bool keepKillSwitch = false);
  // Ends the hold of a silent reconnect and releases the kill-switch it kept.
  async::Task<void> releaseHeldKillSwitch(const QString& why);
  bool keepsKillSwitchOnReconnect() const;
  async::Task<void> maybeStartWatchdog();
  async::Task<void> dnsTimingLater();
  async::Task<void> probeLater(QString reason, std::chrono::milliseconds delay);
  async::Task<void> awaitTunnelDown();
  async::Task<void> awaitProfileReady();
  async::Task<void> onAccessChanged();
  async::Task<void> applySplitChange();
  void stopWatchdog();
  void onLauncherExited(int code);

  void publish(VpnState state) { state_.set(std::move(state)); }
  bool connected() const { return std::holds_alternative<VpnConnected>(state_.value()); }
  void report(client::DiagnosticKind kind, const QString& detail);
  void trace(const QString& text);
  void flushTrace();

  VpnControllerParts parts_;
  VpnStateNotifier state_;
  QMetaObject::Connection launcherExit_;
  std::unique_ptr<health::BundleWatchdog> watchdog_;
  QStringList trace_;
  std::optional<QDateTime> traceStart_;
  QTimer traceTimer_;
  int flushCount_ = 0;
  bool fallbackUsed_ = false;
  bool probeInFlight_ = false;
  int stopsUnderWay_ = 0;  // while above 0 the engine's end is expected
  // A silent reconnect has stopped the engine and keeps the kill-switch engaged until its
  // connect engages again; a disconnect meanwhile ends the reconnect and releases it.
  bool killSwitchHeld_ = false;
};

// The text a person sees for an API failure of the profile fetch.
QString profileErrorMessage(const api::MeApiError& error);

}  // namespace qor::vpn
