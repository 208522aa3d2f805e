// The agent's own methods: ping, version, state, connect, disconnect, logs, and
// agent-log, which reads the agent's log file instead of asking the agent.
#include "agent_report.h"
#include "command_table.h"
#include "json_file.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

// Commands without arguments refuse any, so a mistyped option never goes unnoticed
// while the command does its work.
Task<int> ping(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  co_return report(ctx, co_await ctx.agent.ping());
}

Task<int> version(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  co_return report(ctx, co_await ctx.agent.version());
}

Task<int> state(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  co_return report(ctx, co_await ctx.agent.state());
}

Task<int> disconnect(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  co_return report(ctx, co_await ctx.agent.disconnect());
}

Task<int> connect(CommandContext& ctx, QStringList args) {
  if (args.isEmpty()) co_return ctx.usageError(QStringLiteral("missing FILE"));
  const QString& file = args.front();
  if (file.size() > 1 && file.startsWith(QLatin1Char('-'))) co_return ctx.usageError(unexpectedArgument(file));
  if (args.size() > 1) co_return ctx.usageError(unexpectedArgument(args.at(1)));
  // Key order is kept: the agent writes the profile as it arrives.
  auto profile = readJsonFile(file);
  if (!profile) {
    ctx.err << QString::fromStdString(profile.error().to_string()) << '\n';
    co_return kExitLocalFailure;
  }
  co_return report(ctx, co_await ctx.agent.connect(std::move(*profile)));
}

// The optional count N of `logs` and `agent-log`; nothing after a usage error.
std::optional<int> countArgument(CommandContext& ctx, const QStringList& args, int fallback,
                                 int& exitCode) {
  if (args.size() > 1) {
    exitCode = ctx.usageError(unexpectedArgument(args.at(1)));
    return std::nullopt;
  }
  if (args.isEmpty()) return fallback;
  const auto count = parseCount(args.front());
  if (!count) {
    exitCode = ctx.usageError(QStringLiteral("N must be a whole number of 0 or more, not \"%1\"").arg(args.front()));
  }
  return count;
}

Task<int> logs(CommandContext& ctx, QStringList args) {
  int exitCode = kExitUsage;
  const auto tail = countArgument(ctx, args, 200, exitCode);
  if (!tail) co_return exitCode;
  co_return report(ctx, co_await ctx.agent.singboxLogs(*tail));
}

Task<int> agentLog(CommandContext& ctx, QStringList args) {
  int exitCode = kExitUsage;
  const auto lines = countArgument(ctx, args, 40, exitCode);
  if (!lines) co_return exitCode;
  const auto tail = AgentClient::agentLogTail(*lines);
  if (!tail) {
    ctx.err << QString::fromStdString(tail.error().to_string()) << '\n';
    co_return kExitLocalFailure;
  }
  ctx.out.print(toJson(*tail));
  co_return kExitOk;
}

const CommandRegistration kCommands[] = {
    CommandRegistration({QStringLiteral("ping"), QString(), QStringLiteral("Checks that the agent answers."),
                         QString(), ping}),
    CommandRegistration({QStringLiteral("version"), QString(), QStringLiteral("Prints the agent's version."),
                         QString(), version}),
    CommandRegistration({QStringLiteral("state"), QString(),
                         QStringLiteral("Prints the tunnel state and the kill-switch."), QString(), state}),
    CommandRegistration({QStringLiteral("connect"), QStringLiteral("FILE"),
                         QStringLiteral("Starts the tunnel with the run profile in FILE; prints its hash."),
                         QStringLiteral("FILE is a run profile as `qorctl profile` prints it. Name a file\n"
                                        "that begins with a dash as ./-name."),
                         connect}),
    CommandRegistration({QStringLiteral("disconnect"), QString(), QStringLiteral("Stops the tunnel."), QString(),
                         disconnect}),
    CommandRegistration({QStringLiteral("logs"), QStringLiteral("[N]"),
                         QStringLiteral("Prints the engine's newest N output lines (200)."),
                         QStringLiteral("N is a whole number of 0 or more; the agent keeps the newest 200."),
                         logs}),
    CommandRegistration({QStringLiteral("agent-log"), QStringLiteral("[N]"),
                         QStringLiteral("Prints the last N lines of the agent's log file (40), read from disk."),
                         QStringLiteral("The file is the newest agent.log.YYYY-MM-DD in $PROGRAMDATA/QOR/logs\n"
                                        "(/var/lib/qor/logs when PROGRAMDATA is not set). Exits 5 when\n"
                                        "there is none or it cannot be read."),
                         agentLog}),
};

}  // namespace
}  // namespace qor::client::qorctl
