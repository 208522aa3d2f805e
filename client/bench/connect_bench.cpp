// Run by hand, inside a network namespace of its own (the kill-switch a connect engages
// closes the namespace it runs in; the program refuses to run in the machine's own):
//   scripts/in-netns.sh build/<dir>/client/bench/qor_client_connect_bench
//       --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// Times the app's VpnController (wired by the app-wide container, as qorctl up and the
// window use it) from `connect` to `VpnConnected`, with the kill-switch setting on,
// against a real agent running the engine stand-in and the stand-in API service, all on
// loopback. Each round fetches the profile, prepares the run profile and hands it to the
// agent, which starts the engine and watches it for its 700 ms start-up check before it
// answers. Reported per round: connect_ms (the figure), ratio_to_700ms (connect_ms over
// that check; the goal is at most 800 ms in all) and returned_ms (until `connect`
// returned, the kill-switch engaged). Every round ends with a disconnect, not timed.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "app/root/app_root.h"
#include "core/vpn/vpn_controller.h"
#include "devservice_process.h"
#include "real_agent.h"
#include "scoped_env.h"
#include "support/own_network_namespace.h"
#include "support/stand_in_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace vpn = qor::vpn;

constexpr double kStartupCheckMs = 700.0;

bool failed = false;

double msOf(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Everything a round needs, started once and stopped at the end of the program.
class World {
 public:
  // Empty when a part did not start; `why` says which.
  static std::unique_ptr<World> start(std::string& why) {
    auto world = std::unique_ptr<World>(new World());
    if (!world->service_.ok()) {
      why = "the stand-in service did not start";
      return nullptr;
    }
    // The engine runs under an account of its own, which must reach the run profile the
    // agent writes below this folder.
    QFile::setPermissions(world->agent_.root(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::ExeOther);
    if (!world->agent_.start()) {
      why = "the agent did not start: " + world->agent_.output().toStdString();
      return nullptr;
    }
    if (!world->signIn(why)) return nullptr;
    world->controller_ = &world->root_->vpnController();
    world->root_->vpnSettings().killSwitchProvider.set(true);
    return world;
  }

  vpn::VpnController& controller() { return *controller_; }

  bool killSwitchEngaged() {
    auto answer = qor::async::waitFor(root_->agentClient()->state());
    auto* ok = std::get_if<qor::client::AgentOk<json>>(&answer);
    return ok != nullptr && ok->value.value("kill_switch_engaged", false);
  }

 private:
  World() {
    // The client finds the agent, its token, the service and the probe targets the way
    // the app does: through the environment, before the root builds anything.
    env_.set("QOR_SINGBOX_EXE", std::string(QOR_ENGINE_STUB_EXE));
    env_.set("HOME", agent_.home().toStdString());
    env_.set("LOCALAPPDATA", std::nullopt);
    env_.set("PROGRAMDATA", (agent_.root() + "/data").toStdString());
    env_.set("QOR_AGENT_PIPE", agent_.socketPath().toStdString());
    env_.set("QOR_PING_TARGETS", service_.url("/generate_204"));
    env_.set("QOR_DNS_TIMING_SITES", service_.url("/generate_204"));
  }

  bool signIn(std::string& why) {
    qor::app::AppRootOptions options;
    options.apiBaseUrl = QUrl(QString::fromStdString(service_.url("")));
    options.preferencesFile = (dir_.path() + "/shared_preferences.json").toStdString();
    options.secureStorageFile = (dir_.path() + "/secure_storage.json").toStdString();
    options.machineGuid = [] { return qor::Result<std::string>(std::string("bench-machine-id")); };
    options.reportDiagnostic = [](qor::client::DiagnosticKind, const QString&) {};  // nothing leaves for a report
    root_ = std::make_unique<qor::app::AppRoot>(std::move(options));
    const auto seeded = qor::devservice::test::httpCall("POST", service_.url("/_control/sessions"), "{}");
    const json session = json::parse(seeded.body, nullptr, false);
    if (seeded.status != 201 || !session.is_object()) {
      why = "the stand-in service seeded no session: " + seeded.body;
      return false;
    }
    const qor::Status saved =
        qor::async::waitFor(root_->sharedSessionStore()->save(qor::test::persistedSession(session)));
    if (!saved) {
      why = "the session was not stored: " + saved.error().to_string();
      return false;
    }
    return true;
  }

  qor::devservice::test::DevServiceProcess service_;
  qor::client::testing::RealAgent agent_;
  qor::test_support::ScopedEnv env_;
  QTemporaryDir dir_;
  std::unique_ptr<qor::app::AppRoot> root_;
  vpn::VpnController* controller_ = nullptr;
};

std::unique_ptr<World> world;

void BM_ConnectToVpnConnected(benchmark::State& state) {
  if (!world) {
    std::string why;
    world = World::start(why);
    if (!world) {
      failed = true;
      state.SkipWithError(why.c_str());
      return;
    }
  }
  vpn::VpnController& controller = world->controller();
  double connectMs = 0;
  double returnedMs = 0;
  for (auto _ : state) {
    std::optional<Clock::time_point> connectedAt;
    const auto watch = QObject::connect(&controller.state(), &vpn::VpnStateNotifier::changed, [&] {
      if (!connectedAt && std::holds_alternative<vpn::VpnConnected>(controller.state().value())) {
        connectedAt = Clock::now();
      }
    });
    const auto begin = Clock::now();
    qor::async::waitFor(controller.connect());
    const auto returned = Clock::now();
    QObject::disconnect(watch);
    if (!connectedAt || !std::holds_alternative<vpn::VpnConnected>(controller.state().value())) {
      const auto* error = std::get_if<vpn::VpnError>(&controller.state().value());
      const std::string why = "no connection: " + (error ? error->message.toStdString() : std::string("?"));
      failed = true;
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*connectedAt - begin).count());
    connectMs += msOf(*connectedAt - begin);
    returnedMs += msOf(returned - begin);
    const bool engaged = world->killSwitchEngaged();
    qor::async::waitFor(controller.disconnect());
    if (!engaged) {
      failed = true;
      state.SkipWithError("connected, but the kill-switch was not engaged");
      break;
    }
  }
  using benchmark::Counter;
  state.counters["connect_ms"] = Counter(connectMs, Counter::kAvgIterations);
  state.counters["ratio_to_700ms"] = Counter(connectMs / kStartupCheckMs, Counter::kAvgIterations);
  state.counters["returned_ms"] = Counter(returnedMs, Counter::kAvgIterations);
  state.SetLabel("goal: connect_ms <= 800");
}
BENCHMARK(BM_ConnectToVpnConnected)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qor::test_support::seesARealNetwork()) {
    std::fprintf(stderr,
                 "refusing to run beside a real network interface: a connect engages the kill-switch, which\n"
                 "closes the namespace it runs in. Run it through scripts/in-netns.sh.\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  world.reset();
  return failed ? 1 : 0;
}
