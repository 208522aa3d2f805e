#include "core/diagnostics/diagnostics_report.h"

#include <nlohmann/json.hpp>

namespace qor::client {
namespace {

using Json = nlohmann::ordered_json;

void putText(Json& out, const char* key, const std::optional<QString>& value) {
  if (value && !value->isEmpty()) out[key] = value->toStdString();
}

}  // namespace

QByteArray DiagnosticsReport::toJson() const {
  Json out = Json::object();
  out["app_version"] = appVersion.toStdString();
  out["platform"] = platform.toStdString();
  putText(out, "vpn_backend", vpnBackend);
  putText(out, "error_kind", errorKind);
  putText(out, "message", message);
  putText(out, "stack", stack);
  putText(out, "connect_state", connectState);
  putText(out, "gateway_name", gatewayName);
  putText(out, "gateway_role", gatewayRole);
  putText(out, "transport", transport);
  if (clockSkewMs) out["clock_skew_ms"] = *clockSkewMs;
  if (!plumeLog.isEmpty()) {
    Json lines = Json::array();
    for (const QString& line : plumeLog) lines.push_back(line.toStdString());
    out["plume_log"] = std::move(lines);
  }
  putText(out, "agent_log_tail", agentLogTail);
  putText(out, "singbox_log_tail", singboxLogTail);
  if (sessionHasToken) out["session_has_token"] = *sessionHasToken;
  if (sessionLen) out["session_len"] = *sessionLen;
  out["client_ts_unix"] = clientTsUnix;
  // Invalid UTF-8 cannot come from QString; replace rather than throw regardless.
  return QByteArray::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace qor::client
