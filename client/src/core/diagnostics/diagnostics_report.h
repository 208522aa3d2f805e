// The document a diagnostics report sends: the error, the VPN context, recent log lines
// and the engine's and agent's output, each already scrubbed. A field that could not be
// read is absent from the JSON, never a placeholder.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace qor::client {

struct DiagnosticsReport {
  QString appVersion;
  QString platform;
  std::optional<QString> vpnBackend;  // "qorAgent" or "legacyLauncher"
  QString errorKind;                  // the wire value of the kind
  QString message;
  std::optional<QString> stack;
  std::optional<QString> connectState;  // "VpnIdle", "VpnConnected", ...
  std::optional<QString> gatewayName;
  std::optional<QString> gatewayRole;
  std::optional<QString> transport;  // "reality" or "direct"
  std::optional<qint64> clockSkewMs;
  QStringList plumeLog;  // recent network-log lines
  std::optional<QString> agentLogTail;
  std::optional<QString> singboxLogTail;
  std::optional<bool> sessionHasToken;
  std::optional<int> sessionLen;
  qint64 clientTsUnix = 0;

  // The JSON object, keys in the document's order; absent values, empty texts and
  // empty lists are left out, except the clock skew and the session length, which are
  // there whenever known (0 included).
  QByteArray toJson() const;
};

}  // namespace qor::client
