// The VPN controller's test fixture: a signed-in client core against the stand-in
// service, a real agent (started when a case asks) running the engine stand-in, and a
// controller built from them with recording callbacks. Waits are recorded by an
// injected sleeper that only yields, so retry schedules are checked without their time.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "core/async/delay.h"
#include "core/diagnostics/diagnostics_reporter.h"
#include "core/vpn/vpn_controller.h"
#include "real_agent.h"
#include "scoped_env.h"
#include "support/fake_service_control.h"

namespace qor::vpn::test {

using api::test::ApiFixture;
using namespace std::chrono_literals;

// Stands in for the health sleeper: each requested wait is recorded and then only a zero delay is
// awaited, so a retry schedule of, say, 1s, 2s and 4s leaves those three values in waits without
// the case spending seven seconds.
class RecordingSleeper final : public health::Sleeper {
 public:
  async::Task<void> sleep(std::chrono::milliseconds duration) override {
    waits.push_back(duration);
    // onSleep gets the count after the push, so the first wait reports 1; a case can use it to
    // change the world at the nth wait.
    if (onSleep) onSleep(waits.size());
    co_await async::delay(0ms);
  }
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(std::size_t)> onSleep;
};

// Runs the event loop until `done` holds or a safety limit passes.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
  // Each round blocks for at most 20 ms waiting for events, so done is re-checked at least that
  // often; it returns false only when the limit passes first, which is why pumpUntil returning
  // false after 300 ms works as a plain 300 ms pump.
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

inline health::PingResult pingOf(bool ok) {
  // A single sample: 12 when ok, an empty sample when the ping failed.
  health::PingResult r;
  r.samples.append(ok ? std::optional<int>(12) : std::nullopt);
  return r;
}

class VpnControllerTest : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    if (HasFatalFailure()) return;
    signIn();
    // The diagnostics endpoint is scripted to answer 200 up to 1000 times, so reports sent during
    // a case find a scripted answer.
    control("/script", {{"path", "/me/diagnostics"}, {"status", 200}, {"body", {{"ok", true}}}, {"times", 1000}});
  }
  void TearDown() override {
    // A controller left by a case is disconnected before it is destroyed, so a tunnel it brought
    // up is torn down through the controller first.
    if (controller_) {
      async::waitFor(controller_->disconnect());
      controller_.reset();
    }
  }

  bool startAgent() {
    // The agent runs the engine under an account of its own, which must reach the run
    // profile the agent writes below this folder.
    QFile::setPermissions(agent_.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    // A non-fatal failure carrying the agent's output; the caller decides whether to go on.
    if (!agent_.start()) {
      ADD_FAILURE() << agent_.output().toStdString();
      return false;
    }
    return true;
  }

  // Builds a fresh agent client and controller on each call, replacing the previous ones;
  // launcher_, timings_ and settings_ are read here, so a case sets them before calling make. An
  // empty pipe means the real agent's socket.
  VpnController& make(std::string pipe = {}) {
    client::AgentClient::Options options;
    options.pipePath = pipe.empty() ? agent_.socketPath().toStdString() : pipe;
    options.service = serviceControl_;
    options.log = &log_;
    agentClient_ = std::make_shared<client::AgentClient>(options);
    VpnControllerParts parts;
    parts.access = &root_->accessBinding();
    parts.meApi = root_->meApi();
    parts.serverClock = root_->serverClock();
    parts.agent = agentClient_;
    parts.launcher = launcher_;
    parts.settings = &settings_;
    parts.store = VpnSettingsStore([p = root_.get()] { return p->sharedPreferences(); });
    parts.holders = &holders_;
    parts.activateForCurrentKey = [this]() -> async::Task<bool> {
      // Counts each activation and answers with activationReady_, which a case can set to false to
      // make activation fail.
      ++activations_;
      co_return activationReady_;
    };
    parts.hasSession = [] { return true; };
    parts.report = [this](client::DiagnosticKind kind, const QString& detail) {
      if (reporter_) reporter_->report(kind, detail);
      // Stored as "kindName: detail", the exact form reported() compares against.
      reports_.push_back(client::diagnosticKindName(kind).toStdString() + ": " + detail.toStdString());
    };
    parts.ping = [this](int samples) -> async::Task<health::PingResult> {
      pingSamples_.push_back(samples);
      bool ok = true;
      // Pings take their outcomes from pings_ in order and succeed once it is empty: with pings_ =
      // {false, true}, the first ping fails and every later one succeeds.
      if (!pings_.empty()) {
        ok = pings_.front();
        pings_.pop_front();
      }
      co_return pingOf(ok);
    };
    parts.sleeper = sleeper_;
    parts.log = &log_;
    parts.timings = timings_;
    controller_ = std::make_unique<VpnController>(std::move(parts));
    // Each change appends the state's type name, giving sequences such as VpnConnecting,
    // VpnConnected, VpnDisconnecting, VpnIdle.
    QObject::connect(&controller_->state(), &VpnStateNotifier::changed, [this] {
      states_.push_back(vpnStateTypeName(controller_->state().value()).toStdString());
    });
    return *controller_;
  }

  // Null when the state is not an error; needs make() to have run.
  const VpnError* error() const { return std::get_if<VpnError>(&controller_->state().value()); }
  bool isConnected() const { return std::holds_alternative<VpnConnected>(controller_->state().value()); }
  std::string agentState() {
    auto r = async::waitFor(agentClient_->state());
    auto* ok = std::get_if<client::AgentOk<nlohmann::json>>(&r);
    // "unreachable" when the agent call fails, "?" when the answer has no state field.
    return ok ? ok->value.value("state", std::string("?")) : "unreachable";
  }
  bool killSwitchEngaged() {
    auto r = async::waitFor(agentClient_->state());
    auto* ok = std::get_if<client::AgentOk<nlohmann::json>>(&r);
    return ok && ok->value.value("kill_switch_engaged", false);
  }
  // The agent methods the controller called since it last logged `marker` (the log keeps
  // only its newest entries, so a marker, not a position).
  std::vector<std::string> agentCallsSince(const QString& marker) const {
    std::vector<std::string> out;
    for (const client::NetworkLogEntry& e : log_.entries()) {
      // Clearing at each marker keeps only the calls after the last one; mid(2) drops the "→ "
      // prefix.
      if (e.message == marker) out.clear();
      if (e.channel == QStringLiteral("agent") && e.message.startsWith(QStringLiteral("→ "))) {
        out.push_back(e.message.mid(2).toStdString());
      }
    }
    return out;
  }
  bool reported(const std::string& text) const {
    return std::any_of(reports_.begin(), reports_.end(), [&](const std::string& r) { return r == text; });
  }

  // Declared before agent_, so the engine path is set before the agent is constructed.
  test_support::ScopedEnv engine_{"QOR_SINGBOX_EXE", std::string(QOR_ENGINE_STUB_EXE)};
  client::testing::RealAgent agent_;
  // These come after agent_ because they read its home and root, and members are initialised in
  // declaration order.
  test_support::ScopedEnv home_{"HOME", agent_.home().toStdString()};
  test_support::ScopedEnv localAppData_{"LOCALAPPDATA", std::nullopt};
  test_support::ScopedEnv programData_{"PROGRAMDATA", (agent_.root() + "/data").toStdString()};
  client::NetworkLog log_;
  std::shared_ptr<client::testing::FakeServiceControl> serviceControl_ = std::make_shared<client::testing::FakeServiceControl>();
  std::shared_ptr<client::AgentClient> agentClient_;
  std::shared_ptr<SingboxLauncher> launcher_;  // the legacy backend's, when a case gives one
  std::shared_ptr<RecordingSleeper> sleeper_ = std::make_shared<RecordingSleeper>();
  VpnSettingsState settings_;
  VpnHolders holders_;
  VpnControllerTimings timings_;
  std::unique_ptr<VpnController> controller_;
  std::vector<std::string> states_;
  std::vector<std::string> reports_;
  std::deque<bool> pings_;
  std::vector<int> pingSamples_;
  int activations_ = 0;
  bool activationReady_ = true;
  std::shared_ptr<client::DiagnosticsReporter> reporter_;
};

}  // namespace qor::vpn::test
