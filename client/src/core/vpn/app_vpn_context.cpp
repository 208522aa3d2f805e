#include "core/vpn/app_vpn_context.h"

namespace qor::client {

std::optional<QString> AppVpnContext::backendName() {
  return parts_.settings.readBackend() == vpn::VpnBackend::legacyLauncher ? QStringLiteral("legacyLauncher")
                                                                          : QStringLiteral("qorAgent");
}

std::optional<QString> AppVpnContext::connectStateName() {
  return parts_.connectState ? parts_.connectState() : std::nullopt;
}

std::optional<QString> AppVpnContext::transportName() {
  return parts_.settings.readTransport() == vpn::TransportPreference::direct ? QStringLiteral("direct")
                                                                             : QStringLiteral("reality");
}

async::Task<QStringList> AppVpnContext::singboxLogTail(int lines) {
  QStringList out;
  if (parts_.settings.readBackend() == vpn::VpnBackend::legacyLauncher) {
    if (!parts_.launcherLines) co_return out;
    const std::vector<std::string> all = parts_.launcherLines();
    const std::size_t from = all.size() > static_cast<std::size_t>(lines) ? all.size() - lines : 0;
    for (std::size_t i = from; i < all.size(); ++i) out.append(QString::fromStdString(all[i]));
    co_return out;
  }
  if (!parts_.agent) co_return out;
  // Any answer other than the lines (agent down, refused) gives none.
  auto agent = parts_.agent;
  auto result = co_await agent->singboxLogs(lines);
  if (auto* ok = std::get_if<AgentOk<QStringList>>(&result)) out = ok->value;
  co_return out;
}

}  // namespace qor::client
