#include "core/vpn/vpn_controller.h"

#include <QtCore/QJsonDocument>

#include "core/boot/time_limit.h"
#include "core/health/clock_skew.h"
#include "core/vpn/profile_prep.h"

namespace qor::vpn {

using client::DiagnosticKind;

namespace {

const QString kChannel = QStringLiteral("vpn");
const QString kExpired = QStringLiteral("Ключ истёк. Продлите доступ в Telegram-боте, чтобы подключиться.");
const QString kTimedOut = QStringLiteral("Не удалось подключиться за 30 секунд. Попробуйте ещё раз.");

QString transportName(TransportPreference t) { return QString::fromUtf8(storedForm(t).data(), int(storedForm(t).size())); }

QString reasonSuffix(const api::MeApiError& error) {
  if (auto* e = std::get_if<api::MeForbiddenError>(&error)) return QStringLiteral(" reason=") + e->reason;
  if (auto* e = std::get_if<api::MeServiceUnavailableError>(&error)) return QStringLiteral(" reason=") + e->reason;
  if (auto* e = std::get_if<api::MeBadRequestError>(&error)) return QStringLiteral(" reason=") + e->error;
  return {};
}

Json toEngineJson(const QJsonObject& object) {
  return Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), nullptr, false);
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString avgText(const health::PingResult& r) {
  const auto avg = r.avgMs();
  return avg ? QString::number(*avg) : QStringLiteral("-");
}

}  // namespace

QString profileErrorMessage(const api::MeApiError& error) {
  struct Messages {
    QString operator()(const api::MeBadRequestError&) const { return QStringLiteral("Некорректный запрос."); }
    QString operator()(const api::MeForbiddenError&) const { return QStringLiteral("Доступ запрещён."); }
    QString operator()(const api::MeNetworkError&) const { return QStringLiteral("Нет связи с сервером."); }
    QString operator()(const api::MeServerError&) const { return QStringLiteral("Не удалось получить профиль."); }
    QString operator()(const api::MeServiceUnavailableError&) const {
      return QStringLiteral("Сервер занят, попробуйте позже.");
    }
    QString operator()(const api::MeGoneError&) const { return QStringLiteral("Ключ больше не действует."); }
    QString operator()(const api::MeUnauthorizedError&) const {
      return QStringLiteral("Сессия истекла. Введите ключ заново.");
    }
  };
  return std::visit(Messages{}, error);
}

VpnController::VpnController(VpnControllerParts parts) : parts_(std::move(parts)) {
  if (!parts_.tunnelStatus) parts_.tunnelStatus = nativeTunnelStatus(parts_.agent);
  traceTimer_.setSingleShot(true);
  QObject::connect(&traceTimer_, &QTimer::timeout, this, [this] { flushTrace(); });
  if (parts_.access != nullptr) {
    QObject::connect(parts_.access, &access::AccessBindingNotifier::changed, this,
                     [this] { async::spawn(this, onAccessChanged()); });
  }
  if (parts_.launcher) {
    launcherExit_ = QObject::connect(parts_.launcher.get(), &SingboxLauncher::exited, this,
                                     [this](int code) { onLauncherExited(code); });
  }
}

VpnController::~VpnController() {
  stopWatchdog();
  traceTimer_.stop();
}

void VpnController::report(DiagnosticKind kind, const QString& detail) {
  if (!parts_.report) return;
  try {
    parts_.report(kind, detail);
  } catch (...) {
    // The reporter's trouble is never the tunnel's.
  }
}

bool VpnController::accessExpired() const {
  if (parts_.access == nullptr) return false;
  const access::AccessBinding& b = parts_.access->value();
  if (b.status == access::AccessBindingStatus::expired || b.status == access::AccessBindingStatus::revoked) return true;
  return b.validUntil && !(b.validUntil->toUTC() > QDateTime::currentDateTimeUtc());
}

async::Task<void> VpnController::connect() {
  if (std::holds_alternative<VpnConnecting>(state_.value()) || connected()) co_return;
  if (parts_.access != nullptr && parts_.access->value().status == access::AccessBindingStatus::validating) {
    publish(VpnError{QStringLiteral("Проверяем доступ… повторите через пару секунд."), true});
    co_return;
  }
  if (accessExpired()) {
    publish(VpnError{kExpired, true});
    co_return;
  }
  publish(VpnConnecting{});
  fallbackUsed_ = false;
  parts_.log->info(kChannel, QStringLiteral("connect requested"));
  trace(QStringLiteral("connect() start transport=%1")
            .arg(transportName(parts_.settings->transportPreferenceProvider.value())));
  co_await connectAttempt();
}

async::Task<std::optional<QJsonObject>> VpnController::fetchProfile() {
  constexpr int kAttempts = 3;
  std::optional<api::MeApiError> failure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto result = co_await parts_.meApi->getProfile();
    if (auto* profile = std::get_if<QJsonObject>(&result)) {
      parts_.log->info(kChannel, QStringLiteral("profile fetched"));
      co_return *profile;
    }
    if (auto* other = std::get_if<Error>(&result)) {
      // An answer of the wrong shape: the server is at fault, as for an empty answer.
      parts_.log->error(kChannel, QStringLiteral("getProfile failed: %1").arg(QString::fromStdString(other->to_string())));
      failure = api::MeServerError{};
      break;
    }
    failure = std::get<api::MeApiError>(result);
    if (!std::holds_alternative<api::MeNetworkError>(*failure) || attempt == kAttempts) break;
    const auto wait = parts_.timings.retryStep * attempt;
    parts_.log->warn(kChannel, QStringLiteral("getProfile network error — retry %1/3 in %2ms")
                                   .arg(attempt).arg(qint64(wait.count())));
    co_await parts_.sleeper->sleep(wait);
  }

  const auto* forbidden = std::get_if<api::MeForbiddenError>(&*failure);
  if (forbidden != nullptr &&
      (forbidden->reason == QStringLiteral("no_active_credential") || forbidden->reason == QStringLiteral("no_assignment"))) {
    parts_.log->warn(kChannel, QStringLiteral("getProfile 403 %1; attempting activate+retry").arg(forbidden->reason));
    const bool ready = parts_.activateForCurrentKey ? co_await parts_.activateForCurrentKey() : false;
    if (!ready) {
      publish(VpnError{QStringLiteral("Готовим доступ к шлюзу. Подождите 5-10 секунд и попробуйте снова."), true});
      co_return std::nullopt;
    }
    auto again = co_await parts_.meApi->getProfile();
    if (auto* profile = std::get_if<QJsonObject>(&again)) {
      parts_.log->info(kChannel, QStringLiteral("profile fetched after recovery"));
      co_return *profile;
    }
    const api::MeApiError error = std::holds_alternative<api::MeApiError>(again) ? std::get<api::MeApiError>(again)
                                                                                 : api::MeApiError{api::MeServerError{}};
    const QString text = QStringLiteral("getProfile after recovery failed: %1").arg(api::meApiErrorKind(error));
    parts_.log->error(kChannel, text);
    report(DiagnosticKind::profileError, text);
    publish(VpnError{profileErrorMessage(error), true});
    co_return std::nullopt;
  }

  const QString text = QStringLiteral("getProfile failed: %1").arg(api::meApiErrorKind(*failure));
  parts_.log->error(kChannel, text);
  report(DiagnosticKind::profileError, text);
  publish(VpnError{profileErrorMessage(*failure), true});
  co_return std::nullopt;
}

async::Task<void> VpnController::connectAttempt() {
  std::optional<QJsonObject> profile = co_await fetchProfile();
  if (!profile) co_return;

  const auto skew = parts_.serverClock ? parts_.serverClock->lastSkew() : std::nullopt;
  if (auto warning = health::clockSkewWarning(skew)) {
    parts_.log->warn(kChannel, QStringLiteral("clock skew %1m exceeds threshold").arg(health::skewMinutes(*skew)));
    publish(VpnError{*warning, true});
    co_return;
  }

  const ClashApiEndpoint endpoint = ClashApiEndpoint::random();
  const VpnBackend backend = parts_.settings->vpnBackendProvider.value();
  parts_.log->info(kChannel, QStringLiteral("backend=%1").arg(backend == VpnBackend::qorAgent
                                                                   ? QStringLiteral("qorAgent")
                                                                   : QStringLiteral("legacyLauncher")));
  if (backend == VpnBackend::qorAgent) {
    co_await connectAgent(std::move(*profile), endpoint);
  } else {
    co_await connectLegacy(std::move(*profile));
  }
  if (connected()) async::spawn(this, maybeStartWatchdog());
}

async::Task<void> VpnController::connectAgent(QJsonObject profile, ClashApiEndpoint endpoint) {
  Json runProfile = patchProfileForTun(toEngineJson(profile), parts_.settings->splitSnapshot(), endpoint);
  setTunInterfaceName(runProfile, randomTunInterfaceName());
  parts_.log->info(kChannel, QString::fromStdString(tunProfileSummary(runProfile)));

  auto outcome = co_await boot::withTimeLimit(parts_.agent->connect(std::move(runProfile)), parts_.timings.backendLimit);
  if (!outcome) {
    const QString text = QStringLiteral("agent connect timed out after 30s");
    parts_.log->error(kChannel, text);
    report(DiagnosticKind::connectFailed, text);
    co_await parts_.agent->disconnect();
    publish(VpnError{kTimedOut, true});
    co_return;
  }
  if (std::holds_alternative<client::AgentOk<QString>>(*outcome)) {
    publish(VpnConnected{parts_.now()});
    parts_.holders->clashEndpointProvider.set(endpoint);
    if (parts_.settings->killSwitchProvider.value()) {
      auto engaged = co_await parts_.agent->killSwitchEngage();
      if (auto* failure = std::get_if<client::AgentRpcError>(&engaged)) {
        parts_.log->warn(kChannel, QStringLiteral("kill-switch engage failed: %1").arg(failure->message));
      }
    }
    co_return;
  }
  if (std::holds_alternative<client::AgentNotInstalled>(*outcome)) {
    publish(VpnError{QStringLiteral("QOR Agent не установлен. Откройте Настройки → «Бэкенд VPN» и установите сервис, "
                                    "либо переключитесь на встроенный режим."),
                     false});
    co_return;
  }
  if (auto* notRunning = std::get_if<client::AgentNotRunning>(&*outcome)) {
    const QString tail = client::AgentClient::readAgentLogTail(40);
    report(DiagnosticKind::agentIpcError, QStringLiteral("QOR Agent not running: %1").arg(notRunning->message));
    publish(VpnError{QStringLiteral("QOR Agent не запускается. Переустановите QOR последней версии.\n\nDetail: %1\n\n"
                                    "Agent log tail:\n%2")
                         .arg(notRunning->message, tail),
                     true});
    co_return;
  }
  const auto& refused = std::get<client::AgentRpcError>(*outcome);
  report(DiagnosticKind::agentIpcError, QStringLiteral("agent connect RPC error: %1").arg(refused.message));
  publish(VpnError{QStringLiteral("QOR Agent отказался подключаться: %1").arg(refused.message), true});
}

async::Task<void> VpnController::connectLegacy(QJsonObject profile) {
  if (!parts_.launcher) {
    publish(VpnError{QStringLiteral("sing-box.exe не найден. Запустите scripts/fetch-singbox.ps1 или установите "
                                    "sing-box и положите рядом."),
                     false});
    co_return;
  }
  auto outcome = co_await boot::withTimeLimit(
      parts_.launcher->start(toEngineJson(profile), parts_.settings->vpnModeProvider.value(),
                             parts_.settings->splitSnapshot()),
      parts_.timings.backendLimit);
  if (!outcome) {
    const QString text = QStringLiteral("sing-box start timed out after 30s");
    parts_.log->error(kChannel, text);
    report(DiagnosticKind::connectFailed, text);
    co_await parts_.launcher->stop();
    publish(VpnError{kTimedOut, true});
    co_return;
  }
  struct Outcome {
    VpnController* self;
    void operator()(const LaunchOk&) const { self->publish(VpnConnected{self->parts_.now()}); }
    void operator()(const LaunchExecutableMissing&) const {
      self->publish(VpnError{QStringLiteral("sing-box.exe не найден. Запустите scripts/fetch-singbox.ps1 или "
                                            "установите sing-box и положите рядом."),
                             false});
    }
    void operator()(const LaunchNeedsAdmin&) const {
      self->publish(VpnError{QStringLiteral("TUN-режим требует прав администратора. Закройте QOR, запустите его как "
                                            "администратора и попробуйте снова — или переключитесь на режим "
                                            "«Системный прокси»."),
                             false});
    }
    void operator()(const LaunchSpawnFailed& failed) const {
      self->report(DiagnosticKind::tunnelError, QStringLiteral("sing-box spawn failed: %1").arg(QString::fromStdString(failed.message)));
      self->publish(VpnError{QStringLiteral("Не удалось запустить sing-box: %1").arg(QString::fromStdString(failed.message)), true});
    }
  };
  std::visit(Outcome{this}, *outcome);
}

void VpnController::onLauncherExited(int code) {
  // Only an engine this controller started and still counts on matters: not one that
  // ends because the controller is stopping it (the expiry tear-down stays "connected"
  // until the stop is over).
  if (!connected() || stopsUnderWay_ > 0 || parts_.settings->vpnBackendProvider.value() != VpnBackend::legacyLauncher) {
    return;
  }
  report(DiagnosticKind::tunnelError, QStringLiteral("sing-box exited unexpectedly (exit %1)").arg(code));
  stopWatchdog();
  publish(VpnError{code != 0 ? QStringLiteral("sing-box упал (exit %1)").arg(code)
                             : QStringLiteral("sing-box завершился (exit 0)"),
                   true});
}

async::Task<void> VpnController::stopTunnel(bool keepKillSwitch) {
  // Counted, and undone however this frame ends (finished, thrown out of, or destroyed
  // with a cancelled caller), so overlapping stops and cut-short ones leave it right.
  struct StopUnderWay {
    int& count;
    explicit StopUnderWay(int& c) : count(c) { ++count; }
    ~StopUnderWay() { --count; }
    StopUnderWay(const StopUnderWay&) = delete;
    StopUnderWay& operator=(const StopUnderWay&) = delete;
  } underWay{stopsUnderWay_};
  if (parts_.settings->vpnBackendProvider.value() == VpnBackend::qorAgent) {
    if (!keepKillSwitch) {
      killSwitchHeld_ = false;
      co_await parts_.agent->killSwitchDisengage();
    }
    co_await parts_.agent->disconnect();
  } else if (parts_.launcher) {
    co_await parts_.launcher->stop();
  }
}

async::Task<void> VpnController::disconnect() {
  if (std::holds_alternative<VpnDisconnecting>(state_.value()) || std::holds_alternative<VpnIdle>(state_.value())) {
    // Between a silent reconnect's own disconnect and its connect the tunnel is down but
    // the machine is kept closed; the person's disconnect ends that reconnect and opens it.
    if (killSwitchHeld_) co_await releaseHeldKillSwitch(QStringLiteral("disconnect during a silent reconnect"));
    co_return;
  }
  co_await takeDown(false);
}

async::Task<void> VpnController::takeDown(bool keepKillSwitch) {
  publish(VpnDisconnecting{});
  stopWatchdog();
  parts_.holders->clashEndpointProvider.set(std::nullopt);
  try {
    co_await stopTunnel(keepKillSwitch);
  } catch (...) {
    // A tunnel that will not stop cleanly is still gone from this controller's view.
  }
  publish(VpnIdle{});
}

async::Task<void> VpnController::releaseHeldKillSwitch(const QString& why) {
  killSwitchHeld_ = false;
  parts_.log->info(kChannel, QStringLiteral("kill-switch released: %1").arg(why));
  try {
    co_await parts_.agent->killSwitchDisengage();
  } catch (...) {
    // Release failures are ignored, as on every disconnect.
  }
}

bool VpnController::keepsKillSwitchOnReconnect() const {
  return parts_.settings->vpnBackendProvider.value() == VpnBackend::qorAgent &&
         parts_.settings->killSwitchProvider.value();
}

void VpnController::stopWatchdog() {
  if (!watchdog_) return;
  watchdog_->stop();
  // The watchdog may be the caller (a reconnect it asked for); let it unwind first.
  watchdog_.release()->deleteLater();
}

async::Task<void> VpnController::probeLater(QString reason, std::chrono::milliseconds delay) {
  co_await verifyTunnelOrFallback(std::move(reason), delay);
}

async::Task<void> VpnController::dnsTimingLater() {
  co_await parts_.sleeper->sleep(parts_.timings.dnsTimingDelay);
  if (!connected() || !parts_.dnsTiming) co_return;
  try {
    const QString result = co_await parts_.dnsTiming();
    trace(QStringLiteral("dns-timing: %1").arg(result));
  } catch (...) {
  }
}

async::Task<void> VpnController::maybeStartWatchdog() {
  if (!connected()) co_return;
  async::spawn(this, probeLater(QStringLiteral("post-connect"), parts_.timings.postConnectProbeDelay));
  async::spawn(this, dnsTimingLater());
  if (watchdog_) co_return;
  std::optional<QString> baseline;
  auto ready = co_await parts_.meApi->getProfileReady();
  if (auto* r = std::get_if<api::ProfileReady>(&ready)) baseline = r->expectedBundleVersion;
  if (watchdog_ || !connected()) co_return;
  health::BundleWatchdogActions actions;
  actions.reconnect = [this]() -> async::Task<Status> {
    co_await silentReconnect();
    co_return Status{};
  };
  actions.suspectDead = [this]() -> async::Task<Status> {
    co_await verifyTunnelOrFallback(QStringLiteral("watchdog"));
    co_return Status{};
  };
  watchdog_ = std::make_unique<health::BundleWatchdog>(parts_.meApi, std::move(actions), parts_.sleeper,
                                                       parts_.timings.watchdog, *parts_.log);
  watchdog_->start(baseline);
}

async::Task<void> VpnController::verifyTunnelOrFallback(QString reason, std::chrono::milliseconds initialDelay) {
  if (probeInFlight_ || !parts_.ping) co_return;
  probeInFlight_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{probeInFlight_};
  try {
    if (initialDelay.count() > 0) co_await parts_.sleeper->sleep(initialDelay);
    if (!connected()) co_return;
    trace(QStringLiteral("probe(%1) start").arg(reason));
    const health::PingResult first = co_await parts_.ping(1);
    trace(QStringLiteral("probe(%1) ok=%2 avg=%3ms").arg(reason, boolText(first.ok()), avgText(first)));
    if (first.ok() || !connected()) co_return;
    co_await parts_.sleeper->sleep(parts_.timings.probeConfirmPause);
    if (!connected()) co_return;
    const health::PingResult confirm = co_await parts_.ping(2);
    trace(QStringLiteral("probe(%1) confirm ok=%2 avg=%3ms").arg(reason, boolText(confirm.ok()), avgText(confirm)));
    if (confirm.ok() || !connected()) co_return;
    parts_.log->warn(kChannel,
                     QStringLiteral("tunnel health probe FAILED x2 (%1) — no egress through current gateway").arg(reason));
    const TransportPreference transport = parts_.settings->transportPreferenceProvider.value();
    if (transport != TransportPreference::direct || fallbackUsed_) {
      report(DiagnosticKind::tunnelError,
             QStringLiteral("tunnel silent, no egress (%1, transport=%2)").arg(reason, transportName(transport)));
      co_return;
    }
    trace(QStringLiteral("auto-fallback: direct→reality"));
    fallbackUsed_ = true;
    parts_.log->warn(kChannel, QStringLiteral("auto-fallback: direct → reality (tunnel silent)"));
    report(DiagnosticKind::connectFailed, QStringLiteral("direct tunnel silent — auto-fallback to reality (%1)").arg(reason));
    parts_.holders->settingsWarningProvider.set(
        QStringLiteral("Прямой режим не пропускает трафик — переключились на маскировку."));
    co_await setTransport(TransportPreference::reality);
  } catch (...) {
    // A probe that fails says nothing about the tunnel; it never ends the connection.
  }
}

async::Task<void> VpnController::setTransport(TransportPreference transport) {
  VpnSettingsState& s = *parts_.settings;
  if (parts_.holders->settingsSwitchInFlightProvider.value() || transport == s.transportPreferenceProvider.value()) {
    co_return;
  }
  const TransportPreference previous = s.transportPreferenceProvider.value();
  (void)parts_.store.writeTransport(transport);
  s.transportPreferenceProvider.set(transport);
  if (!parts_.hasSession || !parts_.hasSession()) co_return;

  const QString name = transportName(transport);
  trace(QStringLiteral("setTransport→%1 (connected=%2)").arg(name, boolText(connected())));
  parts_.holders->settingsSwitchInFlightProvider.set(true);
  struct Release {
    StateHolder<bool>& inFlight;
    ~Release() { inFlight.set(false); }
  } release{parts_.holders->settingsSwitchInFlightProvider};

  auto result = co_await parts_.meApi->switchTransport(name);
  if (auto* ok = std::get_if<api::SwitchTransportResult>(&result)) {
    parts_.log->info(kChannel, QStringLiteral("switch-transport ok: changed=%1 gw=%2 (%3)")
                                   .arg(boolText(ok->changed), ok->gatewayName, ok->gatewayRole));
    trace(QStringLiteral("switchTransport ok: changed=%1 gw=%2").arg(boolText(ok->changed), ok->gatewayRole));
    if (ok->changed && connected()) co_await silentReconnect();
    co_return;
  }
  if (auto* other = std::get_if<Error>(&result)) throw std::runtime_error(other->to_string());
  const auto& error = std::get<api::MeApiError>(result);
  parts_.log->warn(kChannel, QStringLiteral("switch-transport failed: %1").arg(api::meApiErrorKind(error)));
  report(DiagnosticKind::connectFailed,
         QStringLiteral("switch-transport failed (%1): %2%3").arg(name, api::meApiErrorKind(error), reasonSuffix(error)));
  (void)parts_.store.writeTransport(previous);
  s.transportPreferenceProvider.set(previous);
  parts_.holders->settingsWarningProvider.set(QStringLiteral("Не удалось сменить режим подключения. Попробуйте ещё раз."));
}

async::Task<void> VpnController::applySplitChange() {
  if (connected()) co_await silentReconnect();
}

async::Task<void> VpnController::setSplitMode(SplitMode mode) {
  if (mode == parts_.settings->splitModeProvider.value()) co_return;
  (void)parts_.store.writeSplitMode(mode);
  parts_.settings->splitModeProvider.set(mode);
  co_await applySplitChange();
}

async::Task<void> VpnController::setSplitBypassRu(bool bypass) {
  if (bypass == parts_.settings->splitBypassRuProvider.value()) co_return;
  (void)parts_.store.writeSplitBypassRu(bypass);
  parts_.settings->splitBypassRuProvider.set(bypass);
  co_await applySplitChange();
}

async::Task<void> VpnController::setSplitUrlRules(std::vector<UrlRule> rules) {
  (void)parts_.store.writeSplitUrlRules(rules);
  parts_.settings->splitUrlRulesProvider.set(std::move(rules));
  co_await applySplitChange();
}

async::Task<void> VpnController::setSplitAppRules(std::vector<AppRule> rules) {
  (void)parts_.store.writeSplitAppRules(rules);
  parts_.settings->splitAppRulesProvider.set(std::move(rules));
  co_await applySplitChange();
}

void VpnController::hydrateSettings() { hydrateVpnSettings(*parts_.settings, parts_.store); }

async::Task<void> VpnController::silentReconnect() {
  parts_.log->info(kChannel, QStringLiteral("silent reconnect"));
  trace(QStringLiteral("silentReconnect: disconnect"));
  const bool down =
      std::holds_alternative<VpnDisconnecting>(state_.value()) || std::holds_alternative<VpnIdle>(state_.value());
  // Nothing the person asked for opens the machine here: with the kill-switch on it stays
  // engaged through the engine's stop, and the connect's engage replaces the old rule set.
  const bool hold = !down && keepsKillSwitchOnReconnect();
  if (hold) {
    killSwitchHeld_ = true;
    co_await takeDown(true);
  } else if (!down) {
    co_await takeDown(false);
  }
  const auto endedByDisconnect = [&] { return hold && !killSwitchHeld_; };
  trace(QStringLiteral("silentReconnect: awaitTunnelDown"));
  co_await awaitTunnelDown();
  if (!endedByDisconnect()) {
    trace(QStringLiteral("silentReconnect: awaitProfileReady"));
    co_await awaitProfileReady();
  }
  if (endedByDisconnect()) {
    trace(QStringLiteral("silentReconnect: ended by disconnect"));
    co_return;
  }
  // A key that expired meanwhile ends as the expiry tear-down does: released, then the
  // connect refuses with the expiry message.
  if (hold && accessExpired()) co_await releaseHeldKillSwitch(QStringLiteral("access expired during a silent reconnect"));
  trace(QStringLiteral("silentReconnect: connect()"));
  co_await connect();
  // The connect engaged for the new tunnel, or it failed and the kept rule set stays in
  // force until the person disconnects.
  killSwitchHeld_ = false;
  trace(QStringLiteral("silentReconnect: done"));
}

async::Task<void> VpnController::awaitTunnelDown() {
  const auto deadline = std::chrono::steady_clock::now() + parts_.timings.tunnelDownLimit;
  for (;;) {
    const std::optional<QString> status = co_await parts_.tunnelStatus();
    if (!status || *status == QStringLiteral("idle")) {
      trace(QStringLiteral("tunnelDown: reached \"%1\"").arg(status.value_or(QStringLiteral("null"))));
      co_return;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    co_await parts_.sleeper->sleep(parts_.timings.tunnelDownPoll);
  }
  trace(QStringLiteral("tunnelDown: TIMEOUT (still not idle)"));
  parts_.log->warn(kChannel, QStringLiteral("tunnel-down wait timed out; reconnecting anyway"));
}

async::Task<void> VpnController::awaitProfileReady() {
  const auto deadline = std::chrono::steady_clock::now() + parts_.timings.readyLimit;
  int polls = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ++polls;
    auto result = co_await parts_.meApi->getProfileReady();
    if (auto* r = std::get_if<api::ProfileReady>(&result)) {
      if (r->ready) {
        parts_.log->info(kChannel, QStringLiteral("profile ready after %1 poll(s)").arg(polls));
        co_return;
      }
      parts_.log->info(kChannel, QStringLiteral("profile not ready yet (%1)").arg(r->reason));
    }
    co_await parts_.sleeper->sleep(parts_.timings.readyPoll);
  }
  parts_.log->warn(kChannel, QStringLiteral("profile-ready wait timed out; reconnecting anyway"));
}

async::Task<void> VpnController::onAccessChanged() {
  if (!connected() || !accessExpired()) co_return;
  parts_.log->warn(kChannel, QStringLiteral("access expired while connected — tearing down"));
  stopWatchdog();
  parts_.holders->clashEndpointProvider.set(std::nullopt);
  try {
    co_await stopTunnel();
  } catch (...) {
  }
  publish(VpnError{kExpired, true});
}

void VpnController::trace(const QString& text) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  if (!traceStart_) traceStart_ = now;
  const QString line = QStringLiteral("+%1ms %2 <%3>")
                           .arg(traceStart_->msecsTo(now))
                           .arg(text, vpnStateTypeName(state_.value()));
  trace_.append(line);
  parts_.log->info(QStringLiteral("switch"), text);
  Q_EMIT traced(line);
  traceTimer_.start(parts_.timings.traceFlush);
  if (trace_.size() > parts_.timings.traceMaxEntries) flushTrace();
}

void VpnController::flushTrace() {
  traceTimer_.stop();
  if (trace_.isEmpty()) return;
  const QString joined = trace_.join(QStringLiteral(" | "));
  trace_.clear();
  traceStart_.reset();
  report(DiagnosticKind::manual, QStringLiteral("switch#%1: %2").arg(flushCount_++).arg(joined));
}

}  // namespace qor::vpn
