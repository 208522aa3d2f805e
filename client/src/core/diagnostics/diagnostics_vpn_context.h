// What a diagnostics report says about the tunnel. The VPN controller knows it; the
// reporter only asks, so it depends on this small interface rather than the controller.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "core/async/task.h"

namespace qor::client {

class DiagnosticsVpnContext {
 public:
  virtual ~DiagnosticsVpnContext() = default;

  // "qorAgent" or "legacyLauncher".
  virtual std::optional<QString> backendName() = 0;
  // The type name of the current VPN state: "VpnIdle", "VpnConnecting", "VpnConnected",
  // "VpnDisconnecting" or "VpnError".
  virtual std::optional<QString> connectStateName() = 0;
  // "reality" or "direct".
  virtual std::optional<QString> transportName() = 0;
  // The engine's newest output lines, at most `lines`: from the agent with its backend,
  // from the launcher's ring with the legacy one. Empty when there are none to be had.
  virtual async::Task<QStringList> singboxLogTail(int lines) = 0;
};

}  // namespace qor::client
