// Readable checks on AgentResult values: the outcome's kind and message as plain text,
// so a failed expectation prints what the call actually returned.
#pragma once

#include <string>
#include <variant>

#include "core/vpn/agent_client_result.h"

namespace qor::client::testing {

template <class T>
std::string outcomeOf(const AgentResult<T>& result) {
  if (std::holds_alternative<AgentOk<T>>(result)) return "ok";
  if (const auto* e = std::get_if<AgentRpcError>(&result)) return "rpc error: " + e->message.toStdString();
  if (const auto* e = std::get_if<AgentNotRunning>(&result)) return "not running: " + e->message.toStdString();
  return "not installed";
}

}  // namespace qor::client::testing
