#include "core/vpn/agent_client.h"

#include <chrono>

#include "core/async/delay.h"
#include "core/platform/user_folders.h"
#include "core/async/worker.h"
#include "json_util.h"

namespace qor::client {

namespace {

using nlohmann::ordered_json;
using Json = nlohmann::json;
const QString kChannel = QStringLiteral("agent");
const QString kIdentityFailed = QStringLiteral("agent identity check failed");
const QString kSessionRefusal = QStringLiteral("unauthorized: session");

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

QString asText(const Json& value) {
  return fromStd(value.is_string() ? value.get<std::string>() : json::dump_compact(value));
}

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// "engaged"/"accepted" style flags: exactly `true` inside an object; `whenNotObject`
// for any other result.
bool flag(const Json& result, const char* key, bool whenNotObject) {
  if (!result.is_object()) return whenNotObject;
  const auto it = result.find(key);
  return it != result.end() && isTrue(*it);
}

std::string requestLine(const QString& method, const std::optional<ordered_json>& params) {
  ordered_json request;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  request["id"] = std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
  request["method"] = method.toStdString();
  if (params) request["params"] = *params;
  return json::dump_compact(request);
}

}  // namespace

AgentClient::AgentClient() : AgentClient(Options{}) {}
AgentClient::AgentClient(Options options) : _options(std::move(options)) {}

async::Task<AgentClient::RawOutcome> AgentClient::_exchange(
    QString method, std::optional<ordered_json> params) {
  NetworkLog& log = *_options.log;
  const std::string line = requestLine(method, params);
  log.info(kChannel, QStringLiteral("→ %1").arg(method));

  bool autoStarted = false;
  for (;;) {
    // Read for every attempt, never kept: a service this call started has written a new
    // token in place of the one read before.
    const std::optional<QString> token = readAuthToken(log);
    if (!token) {
      log.error(kChannel, QStringLiteral("no auth token in ") + QString::fromStdString(platform::agentTokenLocation()));
      co_return co_await _withoutToken(method);
    }

    Attempt attempt = co_await _attempt(token->toStdString(), line);
    if (auto failure = _failureOf(method, attempt.outcome)) co_return std::move(*failure);

    if (const auto* signal = std::get_if<platform::AgentNotRunningSignal>(&attempt.outcome)) {
      std::optional<RawOutcome> verdict = co_await _afterUnreachable(
          method, fromStd(signal->message), autoStarted, attempt.installed);
      if (verdict) co_return std::move(*verdict);
      autoStarted = true;
      continue;
    }

    auto& response = std::get<platform::RpcResponse>(attempt.outcome);
    if (response.ok) co_return std::move(response.result);
    const QString error = response.error ? fromStd(*response.error) : QString();
    log.error(kChannel, QStringLiteral("✗ %1: %2")
                            .arg(method, response.error ? error : QStringLiteral("?")));
    co_return AgentRpcError{response.error ? error
                                           : QStringLiteral("agent returned ok=false without error")};
  }
}

async::Task<AgentClient::Attempt> AgentClient::_attempt(std::string token, std::string line) {
  auto exchange = [path = _options.pipePath, token = std::move(token), line = std::move(line),
                   timings = _options.ipc, service = _options.service]() -> Attempt {
    Attempt attempt;
    // Asked only when there is no pipe at all: without the service no agent will come,
    // so there is nothing to wait for.
    auto worthWaiting = [&attempt, &service] {
      attempt.installed = service->isServiceInstalled();
      return *attempt.installed;
    };
    try {
      attempt.outcome = platform::syncIpcCall(path, token, line, timings, worthWaiting);
    } catch (const std::exception& e) {
      attempt.outcome = Error(describeFailure(e).toStdString());
    }
    return attempt;
  };
  co_return co_await async::onWorker(std::move(exchange));
}

std::optional<AgentClient::RawOutcome> AgentClient::_failureOf(const QString& method,
                                                               const platform::IpcOutcome& outcome) {
  NetworkLog& log = *_options.log;
  if (const auto* failure = std::get_if<Error>(&outcome)) {
    const QString error = fromStd(failure->to_string());
    log.error(kChannel, QStringLiteral("IPC failed for %1: %2").arg(method, error));
    return AgentRpcError{QStringLiteral("IPC failed: ") + error};
  }
  if (const auto* mismatch = std::get_if<platform::AgentIdentityMismatch>(&outcome)) {
    const QString detail = fromStd(mismatch->detail);
    log.error(kChannel, QStringLiteral("%1 for %2: %3").arg(kIdentityFailed, method, detail));
    return AgentRpcError{kIdentityFailed + QStringLiteral(": ") + detail};
  }
  if (std::holds_alternative<platform::SessionRefused>(outcome)) {
    log.error(kChannel, QStringLiteral("✗ %1: %2").arg(method, kSessionRefusal));
    return AgentRpcError{kSessionRefusal + QStringLiteral(" (the agent serves only the user at the console)"),
                         AgentRpcError::Cause::notConsoleUser};
  }
  return std::nullopt;
}

async::Task<AgentClient::RawOutcome> AgentClient::_withoutToken(QString method) {
  // No token need not mean no agent: a caller outside the console session never gets
  // one. The agent says so before reading anything, and asking costs no secret.
  auto probe = [path = _options.pipePath]() -> platform::IpcOutcome {
    try {
      return platform::probeWithoutToken(path);
    } catch (const std::exception& e) {
      return Error(describeFailure(e).toStdString());
    }
  };
  const platform::IpcOutcome outcome = co_await async::onWorker(std::move(probe));
  const bool refused = std::holds_alternative<platform::SessionRefused>(outcome) ||
                       std::holds_alternative<platform::AgentIdentityMismatch>(outcome);
  if (refused) co_return *_failureOf(method, outcome);
  co_return AgentNotRunning{QStringLiteral("agent token not yet provisioned for this session"), true};
}

async::Task<std::optional<AgentClient::RawOutcome>> AgentClient::_afterUnreachable(
    QString method, QString message, bool autoStarted, std::optional<bool> installed) {
  NetworkLog& log = *_options.log;
  if (!installed) installed = co_await isServiceInstalled();
  if (!*installed) {
    log.error(kChannel, QStringLiteral("service NOT INSTALLED"));
    co_return AgentNotInstalled{};
  }
  // One start per call: a second unreachable pipe means the start did not help.
  if (autoStarted) {
    log.error(kChannel, QStringLiteral("service not running after auto-start: ") + message);
    co_return AgentNotRunning{message};
  }
  log.warn(kChannel, QStringLiteral("pipe missing — attempting auto-start of qor-agent"));
  if (const std::optional<QString> failure = co_await _startService(message)) {
    log.error(kChannel, QStringLiteral("auto-start failed (no permission or crashed start)"));
    co_return AgentNotRunning{QStringLiteral("auto-start of qor-agent failed: ") + *failure};
  }
  log.info(kChannel, QStringLiteral("auto-start succeeded — retrying %1").arg(method));
  co_return std::nullopt;
}

async::Task<bool> AgentClient::isServiceInstalled() {
  auto query = [service = _options.service] { return service->isServiceInstalled(); };
  co_return co_await async::onWorker(std::move(query));
}

async::Task<bool> AgentClient::tryStartService() {
  const std::optional<QString> failure = co_await _startService(QString());
  co_return !failure.has_value();
}

async::Task<std::optional<QString>> AgentClient::_startService(QString unreachable) {
  NetworkLog& log = *_options.log;
  const auto service = _options.service;
  auto start = [service] { return service->startService(); };
  const platform::ServiceStartOutcome outcome = co_await async::onWorker(std::move(start));
  const QString tool = fromStd(service->toolName());
  using Kind = platform::ServiceStartOutcome::Kind;
  if (outcome.kind == Kind::spawnFailed) {
    log.error(kChannel, QStringLiteral("%1 spawn failed: %2").arg(tool, fromStd(outcome.detail)));
    co_return QStringLiteral("%1 could not be run: %2").arg(tool, fromStd(outcome.detail));
  }
  if (outcome.kind == Kind::refused) {
    QString refusal = QStringLiteral("%1 start exit=%2").arg(tool, QString::number(outcome.exitCode));
    if (!outcome.detail.empty()) refusal += QStringLiteral(": ") + fromStd(outcome.detail);
    log.warn(kChannel, refusal);
    co_return refusal;
  }

  const auto deadline = std::chrono::steady_clock::now() + _options.startWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto probe = [path = _options.pipePath, slice = _options.pipeWaitSlice] {
      return platform::waitForAgentPipe(path, slice);
    };
    const bool up = co_await async::onWorker(std::move(probe));
    if (up) co_return std::nullopt;
    co_await async::delay(_options.pipeWaitPause);
  }
  QString failure = QStringLiteral("%1 started the service, but its pipe did not appear within %2ms")
                        .arg(tool, QString::number(_options.startWait.count()));
  if (!unreachable.isEmpty()) failure += QStringLiteral(" (") + unreachable + QLatin1Char(')');
  co_return failure;
}

QString AgentClient::describeFailure(const std::exception& e) {
  // The JSON library prefixes its messages with its own tag ("[json.exception.…] ");
  // what follows the tag is the part that says what was wrong.
  if (dynamic_cast<const nlohmann::json::exception*>(&e) != nullptr) {
    const std::string text = e.what();
    const auto tagEnd = text.find("] ");
    return fromStd(tagEnd == std::string::npos ? text : text.substr(tagEnd + 2));
  }
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return QStringLiteral("out of memory");
  return QStringLiteral("unexpected internal failure");
}

async::Task<AgentResult<QString>> AgentClient::connect(ordered_json profile) {
  return _call<QString>(QStringLiteral("connect"), ordered_json{{"profile", std::move(profile)}},
                        [](const Json& result) {
                          if (!result.is_object() || !result.contains("profile_hash")) return QString();
                          return asText(result.at("profile_hash"));
                        });
}

async::Task<AgentResult<bool>> AgentClient::disconnect() {
  return _call<bool>(QStringLiteral("disconnect"), std::nullopt, [](const Json&) { return true; });
}

async::Task<AgentResult<bool>> AgentClient::killSwitchEngage() {
  return _call<bool>(QStringLiteral("kill_switch_engage"), std::nullopt,
                     [](const Json& result) { return flag(result, "engaged", true); });
}

async::Task<AgentResult<bool>> AgentClient::killSwitchDisengage() {
  return _call<bool>(QStringLiteral("kill_switch_disengage"), std::nullopt,
                     [](const Json& result) { return flag(result, "engaged", false); });
}

async::Task<AgentResult<QStringList>> AgentClient::singboxLogs(int tail) {
  return _call<QStringList>(QStringLiteral("logs"), ordered_json{{"tail", tail}},
                            [](const Json& result) {
                              QStringList lines;
                              if (!result.is_object()) return lines;
                              const auto it = result.find("lines");
                              if (it == result.end() || !it->is_array()) return lines;
                              for (const auto& item : *it) lines.append(asText(item));
                              return lines;
                            });
}

async::Task<AgentResult<Json>> AgentClient::updateStatus() {
  return _call<Json>(QStringLiteral("update.status"), std::nullopt, [](const Json& result) {
    return result.is_object() ? result : Json{{"phase", "idle"}};
  });
}

async::Task<AgentResult<bool>> AgentClient::updateApply(QString url, QString sha256, QString sig,
                                                        QString version) {
  ordered_json params;
  params["url"] = url.toStdString();
  params["sha256"] = sha256.toStdString();
  params["sig"] = sig.toStdString();
  params["version"] = version.toStdString();
  return _call<bool>(QStringLiteral("update.apply"), std::move(params),
                     [](const Json& result) { return flag(result, "accepted", true); });
}

async::Task<AgentResult<QString>> AgentClient::ping() {
  return _call<QString>(QStringLiteral("ping"), std::nullopt,
                        [](const Json& result) { return asText(result); });
}

async::Task<AgentResult<Json>> AgentClient::version() {
  return _call<Json>(QStringLiteral("version"), std::nullopt, [](const Json& r) { return r; });
}

async::Task<AgentResult<Json>> AgentClient::state() {
  return _call<Json>(QStringLiteral("state"), std::nullopt, [](const Json& r) { return r; });
}

}  // namespace qor::client
