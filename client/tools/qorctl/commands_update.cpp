// qorctl update check / qorctl update apply: the release check and the agent-driven
// update, as the app runs them, for support and tests. `check` asks the service once;
// `apply` hands the announced release to the agent and follows it until the updater
// takes over (restarting), the browser is the only way (fallback) or it failed.
#include <QtCore/QJsonObject>
#include <QtCore/QTextStream>

#include <algorithm>
#include <cstdio>

#include "command_table.h"
#include "core/api/api_config.h"
#include "core/async/signal.h"
#include "core/client_version.h"
#include "core/platform/terminal.h"
#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"

namespace qor::client::qorctl {
namespace {

using async::Task;
using namespace qor::updates;

// How `update check` ends, so a script tells "up to date" from "update available" from
// "could not ask". Codes 30 to 39 are the update commands' own (see signin_exit.h).
enum UpdateExitCode : int {
  kExitUpdateUnknown = kExitRpcError,  // the service could not be asked or its answer used
  kExitUpdateAvailable = 30,           // a newer release is announced, and printed
};

QString ownVersion() {
  return QString::fromLatin1(kClientVersion.data(), static_cast<qsizetype>(kClientVersion.size()));
}

QJsonObject releaseJson(const LatestUpdate& u) {
  QJsonObject out{{"version", u.version},
                  {"url", u.url},
                  {"package_url", u.packageUrl},
                  {"package_sha256", u.packageSha256},
                  {"package_sig", u.packageSig},
                  {"has_package", u.hasPackage()},
                  {"client_version", ownVersion()}};
  if (u.releasedAt) out.insert("released_at", u.releasedAt->toString(Qt::ISODate));
  return out;
}

// The newest release announced that is newer than this client after one poll, nothing
// when none is; an error saying why the service could not be asked or its answer used.
Task<Result<std::optional<LatestUpdate>>> newestRelease() {
  UpdateCheckController::Options options;
  options.apiBaseUrl = api::apiBaseUrl();
  UpdateCheckController check(std::move(options));
  Status asked = co_await check.checkOnce();
  if (!asked) co_return std::move(asked).error();
  if (!check.state()) co_return std::optional<LatestUpdate>();
  co_return std::optional<LatestUpdate>(check.state()->update);
}

// Says why the release could not be learned; the exit code for it.
int cannotAsk(CommandContext& ctx, const Error& why) {
  ctx.err << "qorctl update: could not learn the latest release from " << api::apiBaseUrl().toString() << ": "
          << QString::fromStdString(why.to_string()) << '\n';
  return kExitUpdateUnknown;
}

// "[#######-------------]  35%  3.5 / 10.0 MB", redrawn in place.
QString progressBar(const UpdateApplyDownloading& d) {
  constexpr int kWidth = 30;
  const double mb = 1024.0 * 1024.0;
  if (d.totalBytes <= 0) {
    return QStringLiteral("downloading  %1 MB").arg(static_cast<double>(d.downloadedBytes) / mb, 0, 'f', 1);
  }
  const double part = std::min(1.0, static_cast<double>(d.downloadedBytes) / static_cast<double>(d.totalBytes));
  const int filled = static_cast<int>(part * kWidth);
  return QStringLiteral("[%1%2] %3%  %4 / %5 MB")
      .arg(QString(filled, u'#'), QString(kWidth - filled, u'-'))
      .arg(static_cast<int>(part * 100), 3)
      .arg(static_cast<double>(d.downloadedBytes) / mb, 0, 'f', 1)
      .arg(static_cast<double>(d.totalBytes) / mb, 0, 'f', 1);
}

bool isFinal(const UpdateApplyState& s) {
  return std::holds_alternative<UpdateApplyRestarting>(s) || std::holds_alternative<UpdateApplyFallback>(s) ||
         std::holds_alternative<UpdateApplyError>(s);
}

// Shows each state: on a terminal as a progress line redrawn in place and a sentence
// for the others; otherwise as one JSON line per state.
class ProgressView {
 public:
  ProgressView(CommandContext& ctx, bool terminal) : ctx_(ctx), terminal_(terminal), screen_(stdout) {}

  void show(const UpdateApplyState& state) {
    if (!terminal_) {
      ctx_.out.print(updateApplyStateJson(state));
      return;
    }
    if (const auto* d = std::get_if<UpdateApplyDownloading>(&state)) {
      screen_ << '\r' << progressBar(*d).leftJustified(lastWidth_);
      lastWidth_ = static_cast<int>(progressBar(*d).size());
      screen_.flush();
      return;
    }
    if (lastWidth_ > 0) screen_ << '\n';
    lastWidth_ = 0;
    if (std::holds_alternative<UpdateApplyStarting>(state)) screen_ << "handing the package to the agent\n";
    if (std::holds_alternative<UpdateApplyRestarting>(state)) {
      screen_ << "the updater is installing the release and will restart the client\n";
    }
    if (const auto* f = std::get_if<UpdateApplyFallback>(&state)) {
      screen_ << f->message << "\ndownload page: " << f->url << '\n';
    }
    if (const auto* e = std::get_if<UpdateApplyError>(&state)) {
      screen_ << e->message << '\n';
      if (e->url) screen_ << "download page: " << *e->url << '\n';
    }
    screen_.flush();
  }

 private:
  CommandContext& ctx_;
  bool terminal_;
  QTextStream screen_;
  int lastWidth_ = 0;
};

Task<int> check(CommandContext& ctx) {
  auto release = co_await newestRelease();
  if (!release) co_return cannotAsk(ctx, release.error());
  if (!*release) {
    ctx.err << "no release newer than " << ownVersion() << " is announced\n";
    co_return kExitOk;
  }
  ctx.out.print(releaseJson(**release));
  co_return kExitUpdateAvailable;
}

Task<int> apply(CommandContext& ctx) {
  auto found = co_await newestRelease();
  if (!found) co_return cannotAsk(ctx, found.error());
  std::optional<LatestUpdate> release = *found;
  if (!release) {
    ctx.err << "no release newer than " << ownVersion() << " is announced: nothing to apply\n";
    co_return kExitOk;
  }
  UpdateApplyController::Options options;
  options.agent = std::make_shared<AgentClientUpdateAgent>(ctx.agent);
  options.availableUpdate = [release] { return release; };
  UpdateApplyController controller(std::move(options));
  ProgressView view(ctx, platform::standardOutputIsTerminal());

  controller.start();
  UpdateApplyState shown = UpdateApplyIdle{};
  for (;;) {
    const UpdateApplyState now = controller.state();
    if (now != shown) {
      // States passed while this loop waited are gone; the newest one is what matters.
      view.show(now);
      shown = now;
    }
    if (isFinal(now)) break;
    if (!co_await async::nextSignal(&controller, &UpdateApplyController::stateChanged)) break;
  }
  if (std::holds_alternative<UpdateApplyRestarting>(shown)) co_return kExitOk;
  if (const auto* f = std::get_if<UpdateApplyFallback>(&shown)) {
    co_return f->message == kAgentUnavailableMessage ? kExitNotRunning : kExitLocalFailure;
  }
  co_return kExitRpcError;
}

Task<int> update(CommandContext& ctx, QStringList args) {
  if (args.isEmpty()) co_return ctx.usageError(QStringLiteral("missing check or apply"));
  const QString what = args.takeFirst();
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  if (what == QLatin1String("check")) co_return co_await check(ctx);
  if (what == QLatin1String("apply")) co_return co_await apply(ctx);
  co_return ctx.usageError(unexpectedArgument(what));
}

const CommandRegistration kUpdate{
    {"update", "check|apply", "Checks for a newer release, or installs it through the agent.",
     "check: asks the service (QOR_API_BASE_URL or --api-base-url) for the latest release.\n"
     "Exit 0: none newer than this client is announced (said on standard error);\n"
     "30: a newer release is announced (printed); 2: the service could not be asked or its\n"
     "answer could not be used (the reason on standard error).\n"
     "apply: hands that release to the agent and follows it: a progress bar on a terminal,\n"
     "one JSON state per line otherwise, until restarting (exit 0), the browser fallback\n"
     "(exit 3 when the agent is unreachable, 5 when the release cannot be installed by the\n"
     "agent) or an error (exit 2). Nothing newer: exit 0; the release could not be learned: 2.",
     update, true}};

}  // namespace
}  // namespace qor::client::qorctl
