// What every agent call returns: one of four outcomes, never an exception.
#pragma once

#include <QtCore/QString>

#include <variant>

namespace qor::client {

// The agent answered "ok": true and the result was parsed.
template <class T>
struct AgentOk {
  T value;
};
// The agent refused, or the exchange failed once the pipe was open.
struct AgentRpcError {
  enum class Cause {
    failed,          // the agent's error, or an exchange that broke
    notConsoleUser,  // the agent serves only the console session's user, and this is not them
  };
  QString message;
  Cause cause = Cause::failed;
};
// The agent could not be reached: no token, or the pipe stayed absent.
struct AgentNotRunning {
  QString message;
  bool noToken = false;  // no session token was found, so the pipe was not tried
};
// The pipe could not be reached and the service is not installed.
struct AgentNotInstalled {};

template <class T>
using AgentResult = std::variant<AgentOk<T>, AgentRpcError, AgentNotRunning, AgentNotInstalled>;

}  // namespace qor::client
