// qorctl up: the VPN controller in the foreground, on the app's stored session and
// settings, for a machine without the window (and for the demo). It connects, prints
// every state change and switch-trace line as one JSON object per line, keeps the
// watchdog and health probes running, and on Ctrl+C or a termination request
// disconnects (kill-switch off, engine stopped) and exits 0. A connect that fails ends
// the command with an exit code saying how.
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdio>

#include "command_table.h"
#include "core/async/signal.h"
#include "stop_request.h"
#include "stored_session.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

// How a failed connect ended; beyond the agent's own codes of command_table.h.
enum UpExitCode : int {
  kExitNotSignedIn = 10,
  kExitAccessExpired = 11,
  kExitTimedOut = 12,
  kExitConnectFailed = 13,  // the profile, the clock guard or the engine
};

void printLine(const QJsonObject& object) {
  const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QJsonObject stateLine(const vpn::VpnState& state) {
  QJsonObject line{{"event", "state"}, {"state", vpn::vpnStateName(state)}};
  if (const auto* connected = std::get_if<vpn::VpnConnected>(&state)) {
    line.insert("since", connected->since.toUTC().toString(Qt::ISODateWithMs));
  }
  if (const auto* error = std::get_if<vpn::VpnError>(&state)) {
    line.insert("message", error->message);
    line.insert("retryable", error->retryable);
  }
  return line;
}

int exitCodeFor(const vpn::VpnError& error) {
  switch (error.kind) {
    case vpn::VpnErrorKind::accessExpired: return kExitAccessExpired;
    case vpn::VpnErrorKind::agentNotInstalled: return kExitNotInstalled;
    case vpn::VpnErrorKind::agentNotRunning: return kExitNotRunning;
    case vpn::VpnErrorKind::agentRefused: return kExitRpcError;
    case vpn::VpnErrorKind::timedOut: return kExitTimedOut;
    default: return kExitConnectFailed;
  }
}

Task<int> up(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  app::AppRoot root = commandRoot();
  auto loaded = co_await root.sessionStore().load();
  if (!loaded || !*loaded) {
    ctx.err << "qorctl up: not signed in on this device (no stored session)\n";
    co_return kExitNotSignedIn;
  }
  root.setRestoredSession(**loaded);
  // Unknown stays unknown: the profile fetch is the judge.
  co_await bindStoredKey(root, **loaded);

  StopRequest stop;
  bool stopRequested = false;
  QObject::connect(&stop, &StopRequest::requested, [&] { stopRequested = true; });

  vpn::VpnController* controller = &root.vpnController();
  controller->hydrateSettings();
  QObject::connect(&controller->state(), &vpn::VpnStateNotifier::changed,
                   [&] { printLine(stateLine(controller->state().value())); });
  QObject::connect(controller, &vpn::VpnController::traced,
                   [](const QString& line) { printLine(QJsonObject{{"event", "trace"}, {"line", line}}); });

  co_await controller->connect();
  if (const auto* error = std::get_if<vpn::VpnError>(&controller->state().value())) {
    ctx.err << "qorctl up: " << error->message << '\n';
    co_return exitCodeFor(*error);
  }

  // Connected: the watch runs on its own; stay until asked to stop. A tunnel that breaks
  // meanwhile is shown as its state line and waits here for the person to decide.
  while (!stopRequested) {
    const bool alive = co_await async::nextSignal(&stop, &StopRequest::requested);
    if (!alive) break;
    stopRequested = true;
  }
  co_await controller->disconnect();
  co_return kExitOk;
}

const CommandRegistration kUp{
    {QStringLiteral("up"), QString(),
     QStringLiteral("Connects the VPN in the foreground until Ctrl+C, printing each step."),
     QStringLiteral("Runs the app's VPN controller on its stored session and settings. Every\n"
                    "state change and switch-trace line is printed as one JSON object per line\n"
                    "({\"event\": \"state\"|\"trace\", ...}). Ctrl+C or SIGTERM disconnects\n"
                    "(kill-switch off, engine stopped) and exits 0.\n"
                    "A connect that fails exits with: 10 not signed in, 11 access expired,\n"
                    "4 agent not installed, 3 agent not running, 2 agent refused,\n"
                    "12 time-out, 13 any other failure (profile, clock)."),
     up, true}};

}  // namespace
}  // namespace qor::client::qorctl
