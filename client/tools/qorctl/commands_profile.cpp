// qorctl profile: prints the run profile that a connect would send, for support ("what
// would my client send?") and tests. It builds the profile the way the connect path
// does, with the user's stored split settings unless a split file is given, and talks
// to nobody.
#include <QtCore/QFile>

#include <optional>

#include "command_table.h"
#include "core/vpn/agent_run_profile.h"
#include "core/vpn/split_config_json.h"
#include "core/vpn/vpn_settings_state.h"
#include "core/vpn/vpn_settings_store.h"

namespace qor::client::qorctl {
namespace {

using async::Task;
using vpn::Json;

constexpr const char* kUsage =
    "usage: qorctl profile SERVER_PROFILE.json [--split FILE] [--clash-port N --clash-secret S]\n";

struct ProfileOptions {
  QString serverFile;
  std::optional<QString> splitFile;
  std::optional<int> clashPort;
  std::optional<QString> clashSecret;
};

std::optional<ProfileOptions> parseOptions(const QStringList& args) {
  ProfileOptions options;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == QStringLiteral("--split") && hasValue) {
      options.splitFile = args[++i];
    } else if (arg == QStringLiteral("--clash-port") && hasValue) {
      bool ok = false;
      const int port = args[++i].toInt(&ok);
      if (!ok || port < 1 || port > 65535) return std::nullopt;
      options.clashPort = port;
    } else if (arg == QStringLiteral("--clash-secret") && hasValue) {
      options.clashSecret = args[++i];
    } else if (!arg.startsWith(QStringLiteral("--")) && options.serverFile.isEmpty()) {
      options.serverFile = arg;
    } else {
      return std::nullopt;
    }
  }
  // The endpoint is given whole or drawn whole.
  if (options.serverFile.isEmpty() || options.clashPort.has_value() != options.clashSecret.has_value()) {
    return std::nullopt;
  }
  return options;
}

Result<Json> readJsonFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Error(file.errorString().toStdString()).context("cannot read " + path.toStdString());
  }
  return json::parse_ordered(file.readAll().toStdString()).context(path.toStdString());
}

Result<vpn::SplitTunnelConfig> splitConfig(const ProfileOptions& options) {
  if (!options.splitFile) {
    vpn::VpnSettingsState state;
    vpn::hydrateVpnSettings(state, vpn::VpnSettingsStore());
    return state.splitSnapshot();
  }
  auto text = readJsonFile(*options.splitFile);
  if (!text.ok()) return std::move(text).error();
  return vpn::splitConfigFromJson(*text).context(options.splitFile->toStdString());
}

Task<int> profile(CommandContext& ctx, QStringList args) {
  const auto options = parseOptions(args);
  if (!options) {
    ctx.err << kUsage;
    co_return kExitUsage;
  }
  auto server = readJsonFile(options->serverFile);
  if (!server.ok()) {
    ctx.err << QString::fromStdString(server.error().to_string()) << '\n';
    co_return kExitLocalFailure;
  }
  auto split = splitConfig(*options);
  if (!split.ok()) {
    ctx.err << QString::fromStdString(split.error().to_string()) << '\n';
    co_return kExitLocalFailure;
  }
  const vpn::ClashApiEndpoint endpoint =
      options->clashPort ? vpn::ClashApiEndpoint{*options->clashPort, options->clashSecret->toStdString()}
                         : vpn::ClashApiEndpoint::random();
  // No log line: this prints what a connect would send, it is not a connect.
  const Json run = vpn::prepareAgentRunProfile(*server, *split, endpoint, nullptr);
  ctx.out << QString::fromStdString(json::dump_pretty(run)) << '\n';
  co_return kExitOk;
}

const CommandRegistration kProfile({QStringLiteral("profile"),
                                    QStringLiteral("SERVER_PROFILE.json [--split FILE] [--clash-port N --clash-secret S]"),
                                    QStringLiteral("Prints the run profile a connect would send."), profile});

}  // namespace
}  // namespace qor::client::qorctl
