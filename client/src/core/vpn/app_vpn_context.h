// The diagnostics report's view of the tunnel in the app: backend and transport from the
// stored VPN settings, the engine's output from the agent (or the legacy launcher's
// ring), and the connection state from whoever owns it. Until the VPN controller hands
// in its state, that field stays out of the report.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics/diagnostics_vpn_context.h"
#include "core/vpn/agent_client.h"
#include "core/vpn/vpn_settings_store.h"

namespace qor::client {

class AppVpnContext final : public DiagnosticsVpnContext {
 public:
  struct Parts {
    vpn::VpnSettingsStore settings;
    std::shared_ptr<AgentClient> agent;
    // The type name of the current VPN state.
    std::function<std::optional<QString>()> connectState;
    // The legacy launcher's recent output lines, oldest first.
    std::function<std::vector<std::string>()> launcherLines;
  };

  explicit AppVpnContext(Parts parts) : parts_(std::move(parts)) {}

  std::optional<QString> backendName() override;
  std::optional<QString> connectStateName() override;
  std::optional<QString> transportName() override;
  async::Task<QStringList> singboxLogTail(int lines) override;

 private:
  Parts parts_;
};

}  // namespace qor::client
