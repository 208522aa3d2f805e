#include "core/vpn/tunnel_status.h"

namespace qor::vpn {
namespace {

async::Task<std::optional<QString>> askAgent(std::shared_ptr<client::AgentClient> agent) {
  auto result = co_await agent->state();
  auto* ok = std::get_if<client::AgentOk<nlohmann::json>>(&result);
  if (ok == nullptr || !ok->value.is_object()) co_return std::nullopt;
  const auto state = ok->value.find("state");
  if (state == ok->value.end() || !state->is_string()) co_return std::nullopt;
  co_return QString::fromStdString(state->get<std::string>());
}

}  // namespace

TunnelStatusQuery nativeTunnelStatus(std::shared_ptr<client::AgentClient> agent) {
  return [agent] { return askAgent(agent); };
}

}  // namespace qor::vpn
