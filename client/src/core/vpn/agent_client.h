// The client's only way to the privileged agent. Each call opens its own connection,
// proves the caller with the session token the agent wrote for this user, sends one
// request and reads one answer; the blocking pipe work runs on a worker thread. When
// the pipe is missing the service is started once per call and the request re-sent.
// Before the token is sent, the pipe's server must prove to be the agent (a process of
// the system's own account). Every step is written to the network log on the channel
// "agent".
//
// The object holds no connection and caches no token between calls; one instance is
// shared by the app and must outlive the calls it starts.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "agent_pipe_facts.h"
#include "core/async/task.h"
#include "core/netlog/network_log.h"
#include "core/platform/agent_ipc.h"
#include "core/platform/service_control.h"
#include "core/vpn/agent_client_result.h"

namespace qor::client {

class AgentClient {
 public:
  struct Options {
    std::string pipePath = agent_pipe::pipe_path();
    std::shared_ptr<platform::ServiceControl> service = platform::makeSystemServiceControl();
    platform::IpcTimings ipc;                       // opening: 5 s, retried every 100 ms
    std::chrono::milliseconds startWait{8000};      // for the pipe after a service start
    std::chrono::milliseconds pipeWaitSlice{200};   // one wait for the pipe
    std::chrono::milliseconds pipeWaitPause{50};    // between those waits
    NetworkLog* log = &NetworkLog::instance();
  };

  AgentClient();
  explicit AgentClient(Options options);

  // The agent's methods, each with its result parsed leniently (see agent_client.cpp).
  async::Task<AgentResult<QString>> connect(nlohmann::ordered_json profile);  // profile hash
  async::Task<AgentResult<bool>> disconnect();
  async::Task<AgentResult<bool>> killSwitchEngage();
  async::Task<AgentResult<bool>> killSwitchDisengage();
  async::Task<AgentResult<QStringList>> singboxLogs(int tail);
  async::Task<AgentResult<nlohmann::json>> updateStatus();
  async::Task<AgentResult<bool>> updateApply(QString url, QString sha256, QString sig,
                                             QString version);
  // For the command-line front-end and health checks.
  async::Task<AgentResult<QString>> ping();
  async::Task<AgentResult<nlohmann::json>> version();
  async::Task<AgentResult<nlohmann::json>> state();

  async::Task<bool> isServiceInstalled();
  // Starts the service, then waits up to startWait for its pipe.
  async::Task<bool> tryStartService();

  // A failure's text without the library's own wrapping, for error values.
  static QString describeFailure(const std::exception& e);

  // The session token the agent wrote for this user, trimmed; nothing when absent or
  // blank. Read afresh on every call because the agent replaces it.
  static std::optional<QString> readAuthToken(NetworkLog& log = NetworkLog::instance());
  // Where that token is read from; empty when no folder can be named.
  static QString authTokenPath();
  // The last `lines` lines of the agent's newest daily log, read from disk, joined by
  // "\n"; a missing or unreadable log gives a sentence in parentheses saying so.
  static QString readAgentLogTail(int lines);
  // The same lines one by one; the error says which log was missing or unreadable.
  static Result<QStringList> agentLogTail(int lines);
  static QString agentLogFolder();

  const std::string& pipePath() const { return _options.pipePath; }

 private:
  using RawOutcome = std::variant<nlohmann::json, AgentRpcError, AgentNotRunning, AgentNotInstalled>;
  template <class T>
  using Parser = std::function<T(const nlohmann::json& result)>;

  template <class T>
  async::Task<AgentResult<T>> _call(QString method, std::optional<nlohmann::ordered_json> params,
                                    Parser<T> parse);
  // One connection's outcome, and the service manager's answer when it was asked
  // whether the service is installed (only when no pipe existed at all).
  struct Attempt {
    platform::IpcOutcome outcome;
    std::optional<bool> installed;
  };

  // Everything of a call up to an ok result, which is handed back unparsed.
  async::Task<RawOutcome> _exchange(QString method, std::optional<nlohmann::ordered_json> params);
  // One connection on a worker: open, check the agent, handshake, request.
  async::Task<Attempt> _attempt(std::string token, std::string line);
  // The call's outcome for a failed exchange, logged; nothing for an answer or an
  // unreachable pipe.
  std::optional<RawOutcome> _failureOf(const QString& method, const platform::IpcOutcome& outcome);
  // No token: whether the agent refuses this caller's session, else not running.
  async::Task<RawOutcome> _withoutToken(QString method);
  // After an unreachable pipe: the call's final outcome, or nothing when the service was
  // started and the request should be sent once more. `installed` is the service
  // manager's answer when the attempt already asked it.
  async::Task<std::optional<RawOutcome>> _afterUnreachable(QString method, QString message,
                                                           bool autoStarted,
                                                           std::optional<bool> installed);
  // Starts the service and waits for its pipe; why that failed, or nothing. The reason
  // ends up in the call's result, where a person sees it. `unreachable` is how the pipe
  // failed before the start.
  async::Task<std::optional<QString>> _startService(QString unreachable);
  // Folds a failed call into a result of any value type; logs a parse failure.
  template <class T>
  AgentResult<T> _finish(const QString& method, RawOutcome raw, const Parser<T>& parse);

  Options _options;
};

template <class T>
AgentResult<T> AgentClient::_finish(const QString& method, RawOutcome raw, const Parser<T>& parse) {
  if (auto* failure = std::get_if<AgentRpcError>(&raw)) return *failure;
  if (auto* failure = std::get_if<AgentNotRunning>(&raw)) return *failure;
  if (std::holds_alternative<AgentNotInstalled>(raw)) return AgentNotInstalled{};
  try {
    T value = parse(std::get<nlohmann::json>(raw));
    _options.log->info(QStringLiteral("agent"), QStringLiteral("← %1 ok").arg(method));
    return AgentOk<T>{std::move(value)};
  } catch (const std::exception& e) {
    const QString error = describeFailure(e);
    _options.log->error(QStringLiteral("agent"),
                        QStringLiteral("parse error for %1: %2").arg(method, error));
    return AgentRpcError{QStringLiteral("parse error: ") + error};
  }
}

template <class T>
async::Task<AgentResult<T>> AgentClient::_call(QString method,
                                               std::optional<nlohmann::ordered_json> params,
                                               Parser<T> parse) {
  RawOutcome raw = co_await _exchange(method, std::move(params));
  co_return _finish<T>(method, std::move(raw), parse);
}

}  // namespace qor::client
