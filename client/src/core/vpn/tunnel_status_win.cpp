#include "core/vpn/tunnel_status.h"

namespace qor::vpn {
namespace {

async::Task<std::optional<QString>> nothingAnswers() { co_return std::nullopt; }

}  // namespace

// Nothing on this platform reports the tunnel's status, so the wait ends at once.
TunnelStatusQuery nativeTunnelStatus(std::shared_ptr<client::AgentClient>) {
  return [] { return nothingAnswers(); };
}

}  // namespace qor::vpn
