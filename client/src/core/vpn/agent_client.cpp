#include "core/vpn/agent_client.h"

#include <chrono>

#include "core/async/delay.h"
#include "core/async/worker.h"

namespace qor::client {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
const QString kChannel = QStringLiteral("agent");

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

QString asText(const json& value) {
  return fromStd(value.is_string() ? value.get<std::string>() : value.dump());
}

bool isTrue(const json& value) { return value.is_boolean() && value.get<bool>(); }

// "engaged"/"accepted" style flags: exactly `true` inside an object; `whenNotObject`
// for any other result.
bool flag(const json& result, const char* key, bool whenNotObject) {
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
  return request.dump();
}

}  // namespace

AgentClient::AgentClient() : AgentClient(Options{}) {}
AgentClient::AgentClient(Options options) : _options(std::move(options)) {}

async::Task<AgentClient::RawOutcome> AgentClient::_exchange(
    QString method, std::optional<ordered_json> params) {
  NetworkLog& log = *_options.log;
  const std::string line = requestLine(method, params);
  log.info(kChannel, QStringLiteral("→ %1").arg(method));

  const std::optional<QString> token = readAuthToken(log);
  if (!token) {
    log.error(kChannel, QStringLiteral("no auth token in %LOCALAPPDATA%\\com.qor\\agent.tok"));
    co_return AgentNotRunning{QStringLiteral("agent token not yet provisioned for this session")};
  }

  bool autoStarted = false;
  for (;;) {
    auto exchange = [path = _options.pipePath, token = token->toStdString(), line,
                     timings = _options.ipc] {
      try {
        return platform::syncIpcCall(path, token, line, timings);
      } catch (const std::exception& e) {
        return platform::IpcOutcome(Error(e.what()));
      }
    };
    platform::IpcOutcome outcome = co_await async::onWorker(std::move(exchange));

    if (const auto* failure = std::get_if<Error>(&outcome)) {
      const QString error = fromStd(failure->to_string());
      log.error(kChannel, QStringLiteral("IPC failed for %1: %2").arg(method, error));
      co_return AgentRpcError{QStringLiteral("IPC failed: ") + error};
    }

    if (const auto* signal = std::get_if<platform::AgentNotRunningSignal>(&outcome)) {
      std::optional<RawOutcome> verdict =
          co_await _afterUnreachable(method, fromStd(signal->message), autoStarted);
      if (verdict) co_return std::move(*verdict);
      autoStarted = true;
      continue;
    }

    auto& response = std::get<platform::RpcResponse>(outcome);
    if (response.ok) co_return std::move(response.result);
    const QString error = response.error ? fromStd(*response.error) : QString();
    log.error(kChannel, QStringLiteral("✗ %1: %2")
                            .arg(method, response.error ? error : QStringLiteral("?")));
    co_return AgentRpcError{response.error ? error
                                           : QStringLiteral("agent returned ok=false without error")};
  }
}

async::Task<std::optional<AgentClient::RawOutcome>> AgentClient::_afterUnreachable(
    QString method, QString message, bool autoStarted) {
  NetworkLog& log = *_options.log;
  if (!co_await isServiceInstalled()) {
    log.error(kChannel, QStringLiteral("service NOT INSTALLED"));
    co_return AgentNotInstalled{};
  }
  // One start per call: a second unreachable pipe means the start did not help.
  if (autoStarted) {
    log.error(kChannel, QStringLiteral("service not running after auto-start: ") + message);
    co_return AgentNotRunning{message};
  }
  log.warn(kChannel, QStringLiteral("pipe missing — attempting auto-start of qor-agent"));
  if (!co_await tryStartService()) {
    log.error(kChannel, QStringLiteral("auto-start failed (no permission or crashed start)"));
    co_return AgentNotRunning{QStringLiteral("auto-start of qor-agent failed: ") + message};
  }
  log.info(kChannel, QStringLiteral("auto-start succeeded — retrying %1").arg(method));
  co_return std::nullopt;
}

async::Task<bool> AgentClient::isServiceInstalled() {
  auto query = [service = _options.service] { return service->isServiceInstalled(); };
  co_return co_await async::onWorker(std::move(query));
}

async::Task<bool> AgentClient::tryStartService() {
  NetworkLog& log = *_options.log;
  const auto service = _options.service;
  auto start = [service] { return service->startService(); };
  const platform::ServiceStartOutcome outcome = co_await async::onWorker(std::move(start));
  const QString tool = fromStd(service->toolName());
  using Kind = platform::ServiceStartOutcome::Kind;
  if (outcome.kind == Kind::spawnFailed) {
    log.error(kChannel, QStringLiteral("%1 spawn failed: %2").arg(tool, fromStd(outcome.detail)));
    co_return false;
  }
  if (outcome.kind == Kind::refused) {
    log.warn(kChannel, QStringLiteral("%1 start exit=%2: %3")
                           .arg(tool, QString::number(outcome.exitCode), fromStd(outcome.detail)));
    co_return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + _options.startWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto probe = [path = _options.pipePath, slice = _options.pipeWaitSlice] {
      return platform::waitForAgentPipe(path, slice);
    };
    const bool up = co_await async::onWorker(std::move(probe));
    if (up) co_return true;
    co_await async::delay(_options.pipeWaitPause);
  }
  co_return false;
}

async::Task<AgentResult<QString>> AgentClient::connect(ordered_json profile) {
  return _call<QString>(QStringLiteral("connect"), ordered_json{{"profile", std::move(profile)}},
                        [](const json& result) {
                          if (!result.is_object() || !result.contains("profile_hash")) return QString();
                          return asText(result.at("profile_hash"));
                        });
}

async::Task<AgentResult<bool>> AgentClient::disconnect() {
  return _call<bool>(QStringLiteral("disconnect"), std::nullopt, [](const json&) { return true; });
}

async::Task<AgentResult<bool>> AgentClient::killSwitchEngage() {
  return _call<bool>(QStringLiteral("kill_switch_engage"), std::nullopt,
                     [](const json& result) { return flag(result, "engaged", true); });
}

async::Task<AgentResult<bool>> AgentClient::killSwitchDisengage() {
  return _call<bool>(QStringLiteral("kill_switch_disengage"), std::nullopt,
                     [](const json& result) { return flag(result, "engaged", false); });
}

async::Task<AgentResult<QStringList>> AgentClient::singboxLogs(int tail) {
  return _call<QStringList>(QStringLiteral("logs"), ordered_json{{"tail", tail}},
                            [](const json& result) {
                              QStringList lines;
                              if (!result.is_object()) return lines;
                              const auto it = result.find("lines");
                              if (it == result.end() || !it->is_array()) return lines;
                              for (const auto& item : *it) lines.append(asText(item));
                              return lines;
                            });
}

async::Task<AgentResult<json>> AgentClient::updateStatus() {
  return _call<json>(QStringLiteral("update.status"), std::nullopt, [](const json& result) {
    return result.is_object() ? result : json{{"phase", "idle"}};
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
                     [](const json& result) { return flag(result, "accepted", true); });
}

async::Task<AgentResult<QString>> AgentClient::ping() {
  return _call<QString>(QStringLiteral("ping"), std::nullopt,
                        [](const json& result) { return asText(result); });
}

async::Task<AgentResult<json>> AgentClient::version() {
  return _call<json>(QStringLiteral("version"), std::nullopt, [](const json& r) { return r; });
}

async::Task<AgentResult<json>> AgentClient::state() {
  return _call<json>(QStringLiteral("state"), std::nullopt, [](const json& r) { return r; });
}

}  // namespace qor::client
