// The agent's own methods: ping, version, state, connect, disconnect, logs, agent-log.
#include <QtCore/QFile>

#include "agent_output.h"
#include "command_table.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

Task<int> usage(CommandContext& ctx, const QString& text) {
  ctx.err << "usage: qorctl " << text << '\n';
  co_return kExitUsage;
}

Task<int> ping(CommandContext& ctx, QStringList) { co_return report(ctx, co_await ctx.agent.ping()); }
Task<int> version(CommandContext& ctx, QStringList) { co_return report(ctx, co_await ctx.agent.version()); }
Task<int> state(CommandContext& ctx, QStringList) { co_return report(ctx, co_await ctx.agent.state()); }
Task<int> disconnect(CommandContext& ctx, QStringList) {
  co_return report(ctx, co_await ctx.agent.disconnect());
}

Task<int> connect(CommandContext& ctx, QStringList args) {
  if (args.size() != 1) co_return co_await usage(ctx, QStringLiteral("connect FILE"));
  QFile file(args.front());
  if (!file.open(QIODevice::ReadOnly)) {
    ctx.err << "cannot read " << args.front() << ": " << file.errorString() << '\n';
    co_return kExitLocalFailure;
  }
  // Key order is kept: the agent writes the profile as it arrives.
  auto profile = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
  if (profile.is_discarded()) {
    ctx.err << args.front() << " is not JSON\n";
    co_return kExitLocalFailure;
  }
  co_return report(ctx, co_await ctx.agent.connect(std::move(profile)));
}

Task<int> logs(CommandContext& ctx, QStringList args) {
  const auto tail = countArgument(args, 0, 200);
  if (!tail || args.size() > 1) co_return co_await usage(ctx, QStringLiteral("logs [N]"));
  co_return report(ctx, co_await ctx.agent.singboxLogs(*tail));
}

Task<int> agentLog(CommandContext& ctx, QStringList args) {
  const auto lines = countArgument(args, 0, 40);
  if (!lines || args.size() > 1) co_return co_await usage(ctx, QStringLiteral("agent-log [N]"));
  printJson(ctx.out, toJson(AgentClient::readAgentLogTail(*lines)));
  co_return kExitOk;
}

const CommandRegistration kCommands[] = {
    CommandRegistration({QStringLiteral("ping"), QString(), QStringLiteral("Checks that the agent answers."), ping}),
    CommandRegistration({QStringLiteral("version"), QString(), QStringLiteral("Prints the agent's version."), version}),
    CommandRegistration({QStringLiteral("state"), QString(), QStringLiteral("Prints the tunnel state and the kill-switch."), state}),
    CommandRegistration({QStringLiteral("connect"), QStringLiteral("FILE"),
                         QStringLiteral("Starts the tunnel with the run profile in FILE; prints its hash."), connect}),
    CommandRegistration({QStringLiteral("disconnect"), QString(), QStringLiteral("Stops the tunnel."), disconnect}),
    CommandRegistration({QStringLiteral("logs"), QStringLiteral("[N]"),
                         QStringLiteral("Prints the engine's newest N output lines (200)."), logs}),
    CommandRegistration({QStringLiteral("agent-log"), QStringLiteral("[N]"),
                         QStringLiteral("Prints the last N lines of the agent's log file (40), read from disk."),
                         agentLog}),
};

}  // namespace
}  // namespace qor::client::qorctl
