// The VPN controller against real parts: the stand-in API service over HTTP, a real
// agent running the engine stand-in, its kill-switch (this binary runs in a network
// namespace of its own). Waits are recorded by an injected sleeper that only yields, so
// the retry schedule is checked exactly without spending its time.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QDir>

#include <deque>

#include "core/async/delay.h"
#include "core/vpn/app_vpn_context.h"
#include "core/diagnostics/diagnostics_reporter.h"
#include "core/vpn/vpn_controller.h"
#include "vpn_controller_fixture.h"
#include "scoped_env.h"

namespace qor::vpn {
namespace {

using test::pingOf;
using test::pumpUntil;
using test::VpnControllerTest;
using nlohmann::json;
using namespace std::chrono_literals;

// Runs one full connect and disconnect with the kill-switch setting on, then checks the agent
// state, the kill-switch, the published engine endpoint and the exact order of states on both
// sides.
TEST_F(VpnControllerTest, FullConnectEngagesTheKillSwitchAndDisconnectReleasesIt) {
  ASSERT_TRUE(startAgent());
  settings_.killSwitchProvider.set(true);
  auto& c = make();
  QElapsedTimer clock;
  clock.start();
  // waitFor returns only when the connect coroutine ends, so the elapsed time spans the whole path
  // from the profile fetch to the connected state.
  async::waitFor(c.connect());
  const qint64 connectMs = clock.elapsed();
  // The streamed text prints the controller's error, if any, so a failed connect shows its reason
  // instead of a bare false assertion.
  ASSERT_TRUE(isConnected()) << (error() ? error()->message.toStdString() : "");
  // The figure of the connect-time benchmark; the agent's own start-up check waits 700 ms.
  std::printf("connect -> VpnConnected: %lld ms\n", static_cast<long long>(connectMs));
  // The endpoint is dereferenced below, so an empty value has to stop the test here.
  ASSERT_TRUE(holders_.clashEndpointProvider.value().has_value());
  EXPECT_EQ(agentState(), "connected");
  EXPECT_TRUE(killSwitchEngaged());
  // Exactly one connecting state, so the connect never re-entered connecting through a retry.
  EXPECT_EQ(std::count(states_.begin(), states_.end(), "VpnConnecting"), 1);

  // Traffic totals come from the engine stand-in's statistics endpoint.
  const ClashApiEndpoint endpoint = *holders_.clashEndpointProvider.value();
  // The statistics call uses the bearer secret published with the endpoint; a 200 whose body holds
  // downloadTotal shows that endpoint and secret reach the running engine.
  auto traffic = devservice::test::httpCall("GET", endpoint.baseUrl() + "/connections", {},
                                            {"Authorization: Bearer " + endpoint.secret});
  EXPECT_EQ(traffic.status, 200);
  EXPECT_NE(traffic.body.find("downloadTotal"), std::string::npos) << traffic.body;

  // Disconnect must clear the endpoint, return the agent to idle and release the kill-switch, all
  // checked below.
  async::waitFor(c.disconnect());
  EXPECT_TRUE(std::holds_alternative<VpnIdle>(c.state().value()));
  EXPECT_FALSE(holders_.clashEndpointProvider.value().has_value());
  EXPECT_EQ(agentState(), "idle");
  EXPECT_FALSE(killSwitchEngaged());
  // states_ records every state the controller passed through, in order, so connect plus
  // disconnect must yield exactly these four names.
  const std::vector<std::string> expected{"VpnConnecting", "VpnConnected", "VpnDisconnecting", "VpnIdle"};
  EXPECT_EQ(states_, expected);
  const json log = requestLog();
  // The service's request log counts calls per path; a count of one means the profile was fetched
  // once, with no retry.
  EXPECT_EQ(log["counts"].value("/me/profile", 0), 1);
}

// A disconnect while idle must emit no state at all, and a second connect issued while the first
// is still connecting must end without starting another attempt.
TEST_F(VpnControllerTest, ConnectWhileConnectingAndDisconnectWhileIdleDoNothing) {
  ASSERT_TRUE(startAgent());
  auto& c = make();
  async::waitFor(c.disconnect());
  EXPECT_TRUE(states_.empty());
  bool firstDone = false;
  // spawn starts the connect without waiting for it; the callback flags its end so the events can
  // be pumped until then.
  async::spawn(nullptr, c.connect(), [&] { firstDone = true; });
  // Right after spawn the controller is already connecting, which is the condition the second
  // connect is meant to meet.
  ASSERT_TRUE(std::holds_alternative<VpnConnecting>(c.state().value()));
  async::waitFor(c.connect());
  ASSERT_TRUE(pumpUntil([&] { return firstDone; }));
  EXPECT_TRUE(isConnected());
  // A single profile fetch across both connect calls shows the second call did nothing.
  EXPECT_EQ(calls("/me/profile"), 1);
}

TEST_F(VpnControllerTest, NetworkFailuresAreRetriedAfter700And1400ms) {
  ASSERT_TRUE(startAgent());
  // The connection is dropped until the second wait is under way. (Counting drops would
  // not do: the HTTP stack re-sends a request once on a kept-alive connection.)
  control("/script", {{"path", "/me/profile"}, {"drop_connection", true}, {"times", 100}});
  // onSleep receives the number of waits so far; at the second one the script is deleted, so the
  // attempt after it reaches the service and succeeds.
  sleeper_->onSleep = [this](std::size_t n) {
    if (n == 2) devservice::test::httpCall("DELETE", service_.url("/_control/script"));
  };
  auto& c = make();
  async::waitFor(c.connect());
  EXPECT_TRUE(isConnected()) << (error() ? error()->message.toStdString() : "");
  // At least two recorded waits are needed before they are indexed below.
  ASSERT_GE(sleeper_->waits.size(), 2u);
  EXPECT_EQ(sleeper_->waits[0], 700ms);
  EXPECT_EQ(sleeper_->waits[1], 1400ms);
}

// With every profile request dropped, three attempts fail and the connect ends with a retryable
// profile-fetch error; the agent socket does not exist because the attempt never gets past the
// profile.
TEST_F(VpnControllerTest, ThreeNetworkFailuresEndWithNoConnection) {
  control("/script", {{"path", "/me/profile"}, {"drop_connection", true}, {"times", 100}});
  auto& c = make("/nonexistent/agent.sock");
  async::waitFor(c.connect());
  const std::vector<std::chrono::milliseconds> waits{700ms, 1400ms};
  // Exactly two waits: one between each pair of attempts and none after the last failure.
  EXPECT_EQ(sleeper_->waits, waits);
  ASSERT_NE(error(), nullptr);
  EXPECT_EQ(error()->message, QStringLiteral("Нет связи с сервером."));
  EXPECT_EQ(error()->kind, VpnErrorKind::profileFetch);
  EXPECT_TRUE(error()->retryable);
  EXPECT_TRUE(reported("profileError: getProfile failed: MeNetworkError"));
}

// Each scripted status of the profile call maps to its own user message and every one of them
// stays retryable; a 401 that the token refresh also refuses ends in the session-expired message.
TEST_F(VpnControllerTest, EveryApiFailureKindHasItsMessage) {
  struct Case {
    int status;
    json body;
    const char* message;
  };
  const Case cases[] = {
      {400, {{"error", "bad"}}, "Некорректный запрос."},
      {403, {{"reason", "blocked"}}, "Доступ запрещён."},
      {500, {{"error", "x"}}, "Не удалось получить профиль."},
      {503, {{"reason", "busy"}}, "Сервер занят, попробуйте позже."},
      {410, {{"reason", "expired"}}, "Ключ больше не действует."},
  };
  auto& c = make("/nonexistent/agent.sock");
  // One controller serves all cases; each case replaces the profile script before its connect,
  // which fails at the profile step.
  for (const Case& k : cases) {
    control("/script", {{"path", "/me/profile"}, {"status", k.status}, {"body", k.body}});
    async::waitFor(c.connect());
    ASSERT_NE(error(), nullptr) << k.status;
    EXPECT_EQ(error()->message.toStdString(), k.message) << k.status;
    EXPECT_TRUE(error()->retryable);
  }
  // A refused token that the refresh cannot cure.
  control("/script", {{"path", "/me/profile"}, {"status", 401}, {"body", {{"error", "unauthorized"}}}});
  control("/script", {{"path", "/auth/refresh"}, {"status", 401}, {"body", {{"error", "unauthorized"}}}});
  async::waitFor(c.connect());
  ASSERT_NE(error(), nullptr);
  EXPECT_EQ(error()->message, QStringLiteral("Сессия истекла. Введите ключ заново."));
}

// A 403 with reason no_assignment leads to one activation and then a second profile fetch, which
// the service answers normally, so the connect goes through.
TEST_F(VpnControllerTest, MissingAssignmentIsRecoveredByActivationAndOneMoreFetch) {
  ASSERT_TRUE(startAgent());
  control("/script", {{"path", "/me/profile"}, {"status", 403}, {"body", {{"reason", "no_assignment"}}}});
  auto& c = make();
  async::waitFor(c.connect());
  EXPECT_TRUE(isConnected()) << (error() ? error()->message.toStdString() : "");
  EXPECT_EQ(activations_, 1);
  EXPECT_EQ(calls("/me/profile"), 2);
}

TEST_F(VpnControllerTest, RecoveryThatIsNotReadyOrFailsAgainEndsTheAttempt) {
  auto& c = make("/nonexistent/agent.sock");
  // With activation not ready, a no_active_credential reply ends in the access-not-ready error and
  // no second profile fetch.
  activationReady_ = false;
  control("/script", {{"path", "/me/profile"}, {"status", 403}, {"body", {{"reason", "no_active_credential"}}}});
  async::waitFor(c.connect());
  ASSERT_NE(error(), nullptr);
  EXPECT_EQ(error()->message, QStringLiteral("Готовим доступ к шлюзу. Подождите 5-10 секунд и попробуйте снова."));
  EXPECT_EQ(error()->kind, VpnErrorKind::accessNotReady);
  EXPECT_EQ(calls("/me/profile"), 1);

  activationReady_ = true;
  // The two scripts on the same path are expected to answer successive requests: the first fetch
  // gets no_assignment, and the fetch after recovery gets the 503 whose message ends the attempt.
  control("/script", {{"path", "/me/profile"}, {"status", 403}, {"body", {{"reason", "no_assignment"}}}});
  control("/script", {{"path", "/me/profile"}, {"status", 503}, {"body", {{"reason", "busy"}}}});
  async::waitFor(c.connect());
  ASSERT_NE(error(), nullptr);
  EXPECT_EQ(error()->message, QStringLiteral("Сервер занят, попробуйте позже."));
  EXPECT_TRUE(reported("profileError: getProfile after recovery failed: MeServiceUnavailableError"));
}

// The service clock is shifted six minutes each way and both shifts refuse the connect, while a
// four-minute shift still connects, so the five-minute limit lies between them.
TEST_F(VpnControllerTest, ClockGuardRefusesBeyondFiveMinutesOnly) {
  ASSERT_TRUE(startAgent());
  auto& c = make();
  for (int sign : {1, -1}) {
    control("/clock", {{"offset_seconds", sign * 6 * 60}});
    async::waitFor(c.connect());
    ASSERT_NE(error(), nullptr) << sign;
    EXPECT_EQ(error()->kind, VpnErrorKind::clockSkew) << sign;
    EXPECT_TRUE(error()->retryable);
    // The agent stays idle: the clock check refuses before the agent is asked to connect.
    EXPECT_EQ(agentState(), "idle");
  }
  control("/clock", {{"offset_seconds", 4 * 60}});
  async::waitFor(c.connect());
  EXPECT_TRUE(isConnected()) << (error() ? error()->message.toStdString() : "");
}

// Agent-side failures: a service that is not installed gives a non-retryable error, and an
// installed service that refuses to start gives a retryable one carrying the agent log's tail.
TEST_F(VpnControllerTest, AgentOutcomesEndInTheirMessages) {
  // A token is there, but no agent answers on the pipe. Not installed: not retryable.
  QDir().mkpath(QFileInfo(agent_.tokenPath()).path());
  QFile token(agent_.tokenPath());
  ASSERT_TRUE(token.open(QIODevice::WriteOnly));
  token.write("stale-token");
  token.close();
  serviceControl_->installed = false;
  auto& c = make("/nonexistent/agent.sock");
  async::waitFor(c.connect());
  ASSERT_NE(error(), nullptr);
  EXPECT_TRUE(error()->message.startsWith(QStringLiteral("QOR Agent не установлен.")));
  EXPECT_EQ(error()->kind, VpnErrorKind::agentNotInstalled);
  EXPECT_FALSE(error()->retryable);

  // Installed but not running: the message carries the agent log's tail.
  serviceControl_->installed = true;
  // serviceControl_ now reports the service start as refused.
  serviceControl_->startOutcome.kind = client::platform::ServiceStartOutcome::Kind::refused;
  async::waitFor(c.connect());
  ASSERT_NE(error(), nullptr);
  EXPECT_TRUE(error()->message.startsWith(QStringLiteral("QOR Agent не запускается.")));
  EXPECT_EQ(error()->kind, VpnErrorKind::agentNotRunning);
  EXPECT_TRUE(error()->message.contains(QStringLiteral("Agent log tail:\n")));
  EXPECT_TRUE(error()->retryable);
  // rfind at position 0 tests that some report starts with this prefix.
  EXPECT_TRUE(std::any_of(reports_.begin(), reports_.end(),
                          [](const std::string& r) { return r.rfind("agentIpcError: QOR Agent not running: ", 0) == 0; }));
}

TEST_F(VpnControllerTest, AgentThatCannotStartTheEngineRefusesTheConnect) {
  // The variable points the agent at a missing engine executable and must be set before startAgent
  // so the agent started below sees it; the agent then refuses the connect.
  test_support::ScopedEnv missing{"QOR_SINGBOX_EXE", std::string("/nonexistent/engine")};
  ASSERT_TRUE(startAgent());
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_NE(error(), nullptr);
  EXPECT_TRUE(error()->message.startsWith(QStringLiteral("QOR Agent отказался подключаться: "))) << error()->message.toStdString();
  EXPECT_EQ(error()->kind, VpnErrorKind::agentRefused);
  EXPECT_TRUE(error()->retryable);
}

TEST_F(VpnControllerTest, AgentConnectOverTheLimitIsStopped) {
  ASSERT_TRUE(startAgent());
  // A 1 ms limit makes the agent connect overrun at once; the message and report still say 30
  // seconds, so their wording does not come from this limit.
  timings_.backendLimit = 1ms;
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_NE(error(), nullptr);
  EXPECT_EQ(error()->message, QStringLiteral("Не удалось подключиться за 30 секунд. Попробуйте ещё раз."));
  EXPECT_EQ(error()->kind, VpnErrorKind::timedOut);
  EXPECT_TRUE(reported("connectFailed: agent connect timed out after 30s"));
}

// Setting the access binding to expired while connected makes the controller tear down on its own:
// error set, endpoint cleared, agent idle.
TEST_F(VpnControllerTest, ExpiryWhileConnectedTearsDown) {
  ASSERT_TRUE(startAgent());
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected());
  access::AccessBinding expired;
  expired.status = access::AccessBindingStatus::expired;
  root_->accessBinding().set(expired);
  // The teardown runs asynchronously, so events are pumped until the error shows.
  ASSERT_TRUE(pumpUntil([&] { return error() != nullptr; }));
  EXPECT_EQ(error()->message, QStringLiteral("Ключ истёк. Продлите доступ в Telegram-боте, чтобы подключиться."));
  EXPECT_FALSE(holders_.clashEndpointProvider.value().has_value());
  EXPECT_EQ(agentState(), "idle");
  // And a connect now is refused at the access check.
  async::waitFor(c.connect());
  // Still one profile fetch overall: the later connect stops at the access check before fetching.
  EXPECT_EQ(calls("/me/profile"), 1);
}

// On direct, two silent measurements after connect switch the preference to reality once and leave
// a warning; afterwards, on reality, a silent probe only reports.
TEST_F(VpnControllerTest, SilentDirectTunnelFallsBackToRealityExactlyOnce) {
  ASSERT_TRUE(startAgent());
  settings_.transportPreferenceProvider.set(TransportPreference::direct);
  control("/script", {{"path", "/me/session/switch-transport"}, {"passthrough", true}});  // keep the service's own answer
  auto& c = make();
  // post-connect probe: two silent measurements.
  pings_ = {false, false};
  async::waitFor(c.connect());
  // Pumps until the fallback ran, the reconnect ended and no settings switch is in flight.
  ASSERT_TRUE(pumpUntil([&] { return c.fallbackUsed() && isConnected() && !holders_.settingsSwitchInFlightProvider.value(); }));
  EXPECT_EQ(settings_.transportPreferenceProvider.value(), TransportPreference::reality);
  EXPECT_EQ(holders_.settingsWarningProvider.value(),
            std::optional<QString>(QStringLiteral("Прямой режим не пропускает трафик — переключились на маскировку.")));
  EXPECT_TRUE(reported("connectFailed: direct tunnel silent — auto-fallback to reality (post-connect)"));

  // On reality a later silent probe only reports.
  ASSERT_TRUE(pumpUntil([&] { return pings_.empty(); }));
  pings_ = {false, false};
  // The reason passed here appears in the report; on reality the controller does not switch again
  // and stays connected.
  async::waitFor(c.verifyTunnelOrFallback(QStringLiteral("watchdog")));
  EXPECT_TRUE(reported("tunnelError: tunnel silent, no egress (watchdog, transport=reality)"));
  EXPECT_TRUE(isConnected());
}

// While idle a split change is only stored; while connected split and transport changes reconnect,
// an unchanged value does nothing, and a switch the server refuses is rolled back with a warning.
TEST_F(VpnControllerTest, TransportAndSplitChangesStoreWhileIdleAndReconnectWhileConnected) {
  ASSERT_TRUE(startAgent());
  auto& c = make();
  // A second store over the same shared preferences reads back what the controller persisted.
  VpnSettingsStore store([p = root_.get()] { return p->sharedPreferences(); });

  async::waitFor(c.setSplitBypassRu(false));
  EXPECT_FALSE(store.readSplitBypassRu());
  // No states: storing a setting while idle starts no connect.
  EXPECT_TRUE(states_.empty());

  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected());
  // Cleared so only the states of the coming reconnect are compared.
  states_.clear();
  async::waitFor(c.setSplitMode(SplitMode::defaultDirect));
  EXPECT_EQ(store.readSplitMode(), SplitMode::defaultDirect);
  const std::vector<std::string> reconnect{"VpnDisconnecting", "VpnIdle", "VpnConnecting", "VpnConnected"};
  EXPECT_EQ(states_, reconnect);

  // The server moves the session: silent reconnect.
  states_.clear();
  // A transport change asks the server to move the session before the reconnect; the in-flight
  // flag must be down once it ends.
  async::waitFor(c.setTransport(TransportPreference::direct));
  EXPECT_EQ(store.readTransport(), TransportPreference::direct);
  EXPECT_EQ(states_, reconnect);
  EXPECT_FALSE(holders_.settingsSwitchInFlightProvider.value());

  // The same value again does nothing.
  states_.clear();
  async::waitFor(c.setTransport(TransportPreference::direct));
  EXPECT_TRUE(states_.empty());

  // A refused switch is rolled back with the warning.
  control("/script", {{"path", "/me/session/switch-transport"}, {"status", 503}, {"body", {{"reason", "no_gateway"}}}});
  async::waitFor(c.setTransport(TransportPreference::reality));
  // Both the live preference and the stored value stay at direct after the refused switch, and no
  // reconnect happens.
  EXPECT_EQ(settings_.transportPreferenceProvider.value(), TransportPreference::direct);
  EXPECT_EQ(store.readTransport(), TransportPreference::direct);
  EXPECT_EQ(holders_.settingsWarningProvider.value(),
            std::optional<QString>(QStringLiteral("Не удалось сменить режим подключения. Попробуйте ещё раз.")));
  EXPECT_TRUE(reported("connectFailed: switch-transport failed (reality): MeServiceUnavailableError reason=no_gateway"));
  EXPECT_TRUE(states_.empty());
  EXPECT_TRUE(isConnected());
}

// Idle split changes add nothing to the switch trace; with a long quiet period, 61 connects flush
// the trace once by entry count, and its first line is the first connect's start.
TEST_F(VpnControllerTest, TheSwitchTraceFlushesAtThe61stEntryAndAfterAQuietSpell) {
  // A short quiet spell, so any trace left by the idle changes would already have been flushed as
  // a manual report.
  timings_.traceFlush = 50ms;
  auto& c = make("/nonexistent/agent.sock");
  for (int i = 0; i < 20; ++i) async::waitFor(c.setSplitBypassRu(i % 2 == 0));
  EXPECT_TRUE(std::none_of(reports_.begin(), reports_.end(), [](const std::string& r) { return r.rfind("manual", 0) == 0; }));
  // Each change while idle adds no trace; a connect attempt does.
  timings_.traceFlush = 60000ms;
  controller_.reset();
  auto& d = make("/nonexistent/agent.sock");
  // With the service not installed, each connect fails and ends quickly, adding its trace entries.
  serviceControl_->installed = false;
  for (int i = 0; i < 61; ++i) async::waitFor(d.connect());
  // Exactly one flushed report, numbered switch#0, after 61 connects.
  ASSERT_EQ(std::count_if(reports_.begin(), reports_.end(), [](const std::string& r) { return r.rfind("manual: switch#0: ", 0) == 0; }), 1);
  const std::string first = *std::find_if(reports_.begin(), reports_.end(), [](const std::string& r) { return r.rfind("manual", 0) == 0; });
  // The flushed trace starts at offset +0ms with the first connect's start line, its transport and
  // state.
  EXPECT_NE(first.find("+0ms connect() start transport=reality <VpnConnecting>"), std::string::npos) << first;
}

}  // namespace
}  // namespace qor::vpn

namespace qor::vpn {
namespace {

// A published bundle makes the watchdog do one silent reconnect; profile-ready polls that keep
// failing while connected ask for a health probe once per watchdog run.
TEST_F(VpnControllerTest, BundleDriftReconnectsSilentlyAndFailedPollsAskForOneProbe) {
  ASSERT_TRUE(startAgent());
  // Long polls return every second, so changes and failures surface within the pumps below.
  timings_.watchdog.longPollWaitSeconds = 1;  // the server answers every second
  auto& c = make();
  std::vector<QString> traces;
  // Every trace line is collected so the reconnect and probe markers can be searched for.
  QObject::connect(&c, &VpnController::traced, [&](const QString& line) { traces.push_back(line); });
  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected());
  // The watchdog starts asynchronously after connect; the bundle is published only once it runs.
  ASSERT_TRUE(pumpUntil([&] { return c.watchdog() != nullptr && c.watchdog()->running(); }));

  // A new bundle: exactly one silent reconnect. (The reconnect drops the watchdog that
  // asked for it and the connect starts a fresh one from the new baseline.)
  states_.clear();
  control("/bundle/publish", json::object());
  ASSERT_TRUE(pumpUntil([&] { return states_.size() >= 4 && isConnected(); }));
  // Pumps 2.5 s with a condition that never holds, so a second, unwanted reconnect would have time
  // to add states.
  pumpUntil([] { return false; }, 2500);
  const std::vector<std::string> reconnect{"VpnDisconnecting", "VpnIdle", "VpnConnecting", "VpnConnected"};
  EXPECT_EQ(states_, reconnect);
  EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
                          [](const QString& t) { return t.contains(QStringLiteral("silentReconnect: done")); }));

  // Polls that keep failing while connected ask for the health probe, once per run.
  ASSERT_TRUE(pumpUntil([&] { return c.watchdog() != nullptr && c.watchdog()->running(); }));
  // Four successive ready polls get 500, more failures than one probe request needs.
  control("/script", {{"path", "/me/profile/ready"}, {"status", 500}, {"body", {{"error", "x"}}}, {"times", 4}});
  const auto watchdogProbes = [&] {
    return std::count_if(traces.begin(), traces.end(),
                         [](const QString& t) { return t.contains(QStringLiteral("probe(watchdog) start")); });
  };
  ASSERT_TRUE(pumpUntil([&] { return watchdogProbes() >= 1; }));
  // Pumps on so that a second probe in the same run would be counted.
  pumpUntil([] { return false; }, 2500);
  EXPECT_EQ(watchdogProbes(), 1);
  EXPECT_TRUE(isConnected());
}

}  // namespace
}  // namespace qor::vpn

namespace qor::vpn {
namespace {

// A connect failure reaches the service's inbox as one report with error kind and reason but
// without the session token, refresh token or agent home path; the same failure again within the
// rate limit uploads nothing.
TEST_F(VpnControllerTest, AConnectFailureLeavesAsAScrubbedDiagnosticsReport) {
  client::DiagnosticsSources sources;
  sources.sessionStore = root_->sharedSessionStore();
  sources.meApi = root_->meApi();
  sources.serverClock = root_->serverClock();
  sources.agentLogTail = &client::AgentClient::agentLogTail;
  sources.log = &log_;
  // The state getter reads controller_ when called, so it returns nothing before the controller
  // below exists and names its state afterwards.
  client::AppVpnContext::Parts vpn{VpnSettingsStore([p = root_.get()] { return p->sharedPreferences(); }),
                                   nullptr,
                                   [this]() -> std::optional<QString> {
                                     if (!controller_) return std::nullopt;
                                     return vpnStateTypeName(controller_->state().value());
                                   },
                                   {}};
  sources.vpn = std::make_shared<client::AppVpnContext>(std::move(vpn));
  reporter_ = std::make_shared<client::DiagnosticsReporter>(
      std::move(sources), std::make_shared<client::DiagnosticsApi>(QUrl(QString::fromStdString(service_.url(""))),
                                                                 root_->sharedSessionStore(),
                                                                 root_->deviceFingerprint()));
  // The profile is refused for good: one report, and the same failure again within the
  // rate limit sends nothing more.
  // The service's own diagnostics inbox keeps what arrives.
  devservice::test::httpCall("DELETE", service_.url("/_control/script"));
  // Two answers of 410 gone, one for each connect below.
  control("/script", {{"path", "/me/profile"}, {"status", 410}, {"body", {{"reason", "expired"}}}, {"times", 2}});
  int uploads = 0;
  // The bool argument is ignored, so uploads counts every finished upload whatever its outcome.
  QObject::connect(reporter_.get(), &client::DiagnosticsReporter::finished, [&](bool) { ++uploads; });
  auto& c = make("/nonexistent/agent.sock");
  async::waitFor(c.connect());
  ASSERT_TRUE(pumpUntil([&] { return uploads == 1; }));
  async::waitFor(c.connect());
  // Half a second of pumping gives a second upload time to happen if one were sent.
  pumpUntil([] { return false; }, 500);
  EXPECT_EQ(uploads, 1);
  // With exceptions off, bad JSON parses to a discarded value, so is_object fails instead of
  // throwing.
  const json inbox = json::parse(devservice::test::httpCall("GET", service_.url("/_control/diagnostics")).body, nullptr, false);
  ASSERT_TRUE(inbox.is_object());
  ASSERT_EQ(inbox["reports"].size(), 1u) << inbox.dump();
  const json doc = inbox["reports"][0];
  const std::string body = doc.dump();
  EXPECT_EQ(doc.value("error_kind", ""), "profile_error") << body;
  EXPECT_NE(body.find("getProfile failed: MeGoneError"), std::string::npos) << body;
  // Neither the session token nor the agent home path may appear anywhere in the uploaded
  // document.
  EXPECT_EQ(body.find(saved_.sessionToken.toStdString()), std::string::npos);
  EXPECT_EQ(body.find(saved_.refreshToken.value_or(QStringLiteral("-")).toStdString()), std::string::npos);
  EXPECT_EQ(body.find(agent_.home().toStdString()), std::string::npos);
}

}  // namespace
}  // namespace qor::vpn
