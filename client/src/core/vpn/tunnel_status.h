// The tunnel status the silent reconnect waits on before it connects again. Each
// platform answers in its own way: on Linux the agent's "state" ("idle" when the engine
// is down), on Windows nothing answers and the wait ends at once.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"

namespace qor::vpn {

// Nothing when the platform has no answer (or the agent could not be asked).
using TunnelStatusQuery = std::function<async::Task<std::optional<QString>>()>;

TunnelStatusQuery nativeTunnelStatus(std::shared_ptr<client::AgentClient> agent);

}  // namespace qor::vpn
