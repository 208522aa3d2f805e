// Printing an agent call's outcome the qorctl way: the value as JSON on standard
// output and exit 0, or the outcome's message on standard error and its exit code.
#pragma once

#include <nlohmann/json.hpp>

#include <QtCore/QStringList>

#include "command_table.h"

namespace qor::client::qorctl {

void printJson(QTextStream& out, const nlohmann::json& value);

nlohmann::json toJson(const QString& value);
nlohmann::json toJson(const QStringList& value);
inline nlohmann::json toJson(bool value) { return value; }
inline nlohmann::json toJson(const nlohmann::json& value) { return value; }

template <class T>
int report(CommandContext& ctx, const AgentResult<T>& result) {
  if (const auto* ok = std::get_if<AgentOk<T>>(&result)) {
    printJson(ctx.out, toJson(ok->value));
    return kExitOk;
  }
  if (const auto* e = std::get_if<AgentRpcError>(&result)) {
    ctx.err << e->message << '\n';
    return kExitRpcError;
  }
  if (const auto* e = std::get_if<AgentNotRunning>(&result)) {
    ctx.err << e->message << '\n';
    return kExitNotRunning;
  }
  ctx.err << "the agent's service is not installed\n";
  return kExitNotInstalled;
}

// A non-negative count argument at `index`, or `fallback` when absent; nullopt when it
// is there but not a count.
std::optional<int> countArgument(const QStringList& args, qsizetype index, int fallback);

}  // namespace qor::client::qorctl
