// qorctl profile: prints the run profile that a connect would send, for support ("what
// would my client send?") and tests. It builds the profile the way the connect path
// does, with the user's stored split settings unless a split file is given, and talks
// to nobody.
#include <QtCore/QFile>

#include <optional>
#include <variant>

#include "command_table.h"
#include "json_file.h"
#include "core/vpn/agent_run_profile.h"
#include "core/vpn/split_config_json.h"
#include "core/vpn/vpn_settings_state.h"
#include "core/vpn/vpn_settings_store.h"

namespace qor::client::qorctl {
namespace {

using async::Task;
using vpn::Json;

struct ProfileOptions {
  QString serverFile;
  std::optional<QString> splitFile;
  std::optional<int> clashPort;
  std::optional<QString> clashSecret;
};

// The options, or what was wrong with them.
std::variant<ProfileOptions, QString> parseOptions(const QStringList& args) {
  ProfileOptions options;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    const bool isOption = arg == QStringLiteral("--split") || arg == QStringLiteral("--clash-port") ||
                          arg == QStringLiteral("--clash-secret");
    if (isOption && i + 1 >= args.size()) return arg + QStringLiteral(" needs a value");
    if (arg == QStringLiteral("--split")) {
      options.splitFile = args[++i];
    } else if (arg == QStringLiteral("--clash-port")) {
      const QString& value = args[++i];
      bool ok = false;
      const int port = value.toInt(&ok);
      if (!ok || port < 1 || port > 65535) {
        return QStringLiteral("--clash-port must be a port number from 1 to 65535, not \"%1\"").arg(value);
      }
      options.clashPort = port;
    } else if (arg == QStringLiteral("--clash-secret")) {
      options.clashSecret = args[++i];
    } else if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
      return unexpectedArgument(arg);
    } else if (options.serverFile.isEmpty()) {
      options.serverFile = arg;
    } else {
      return unexpectedArgument(arg);
    }
  }
  if (options.serverFile.isEmpty()) return QStringLiteral("missing SERVER_PROFILE.json");
  // The endpoint is given whole or drawn whole.
  if (options.clashPort.has_value() != options.clashSecret.has_value()) {
    return QStringLiteral("--clash-port and --clash-secret go together");
  }
  return options;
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
  auto parsed = parseOptions(args);
  if (const auto* problem = std::get_if<QString>(&parsed)) co_return ctx.usageError(*problem);
  const auto* options = &std::get<ProfileOptions>(parsed);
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
  ctx.out.print(run);
  co_return kExitOk;
}

const CommandRegistration kProfile(
    {QStringLiteral("profile"), QStringLiteral("SERVER_PROFILE.json [--split FILE] [--clash-port N --clash-secret S]"),
     QStringLiteral("Prints the run profile a connect would send."),
     QStringLiteral("SERVER_PROFILE.json is the profile the service hands out for a key.\n"
                    "--split FILE       split-tunnel settings as JSON instead of this user's stored ones\n"
                    "--clash-port N     the local statistics endpoint's port (1-65535) ...\n"
                    "--clash-secret S   ... and its secret; both or neither (then they are drawn)"),
     profile});

}  // namespace
}  // namespace qor::client::qorctl
