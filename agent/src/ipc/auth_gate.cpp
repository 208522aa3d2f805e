#include "ipc/auth_gate.h"

#include "service/log.h"

namespace qor::agent::ipc {

namespace {
constexpr log::Logger kLog{"qor_agent::ipc"};
}

MethodOutcome AuthGate::authenticate(const Json& params, const auth::TokenStore& tokens) {
  const std::string* token = params.is_object() ? json::get_string(params, "token") : nullptr;
  if (token == nullptr || token->empty()) return MethodOutcome::fail("auth: missing params.token");
  if (!tokens.matches(session_, *token)) {
    if (budget_ == nullptr || budget_->admit()) kLog.warn("auth REJECT for session {}: bad token", session_);
    return MethodOutcome::fail("auth: bad token");
  }
  open_ = true;
  kLog.debug("auth ok for session {}", session_);
  return MethodOutcome::ok(true);
}

}  // namespace qor::agent::ipc
