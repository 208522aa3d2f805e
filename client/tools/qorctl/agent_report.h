// An agent call's outcome the qorctl way: the value as JSON on standard output and exit
// 0, or the outcome's message on standard error and its own exit code.
#pragma once

#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <optional>

#include "command_table.h"

namespace qor::client::qorctl {

nlohmann::json toJson(const QString& value);
nlohmann::json toJson(const QStringList& value);
inline nlohmann::json toJson(bool value) { return value; }
inline nlohmann::json toJson(const nlohmann::json& value) { return value; }

// Where the token was looked for and what moves that place.
QString noTokenHint();
// That no agent answers at the client's pipe, and no service is installed to start one.
QString notInstalledText(const AgentClient& agent);

template <class T>
int report(CommandContext& ctx, const AgentResult<T>& result) {
  if (const auto* ok = std::get_if<AgentOk<T>>(&result)) {
    ctx.out.print(toJson(ok->value));
    return kExitOk;
  }
  if (const auto* e = std::get_if<AgentRpcError>(&result)) {
    ctx.err << e->message << '\n';
    return e->cause == AgentRpcError::Cause::notConsoleUser ? kExitNotConsoleUser : kExitRpcError;
  }
  if (const auto* e = std::get_if<AgentNotRunning>(&result)) {
    ctx.err << e->message;
    if (e->noToken) ctx.err << ": " << noTokenHint();
    ctx.err << '\n';
    return kExitNotRunning;
  }
  ctx.err << notInstalledText(ctx.agent) << '\n';
  return kExitNotInstalled;
}

// A count argument: a whole number of 0 or more; nothing when `text` is not one.
std::optional<int> parseCount(const QString& text);

}  // namespace qor::client::qorctl
