// The per-connection authentication gate: a connection starts unauthenticated, `auth`
// with the session's token opens it, and a later failed `auth` does not close it again.
#pragma once

#include "auth/token_store.h"
#include "ipc/dispatcher.h"
#include "service/log_budget.h"

namespace qor::agent::ipc {

class AuthGate {
 public:
  // A bad token is logged when `budget` admits it (always without a budget): a client
  // can send bad tokens as fast as it likes, the log must not grow as fast.
  explicit AuthGate(auth::SessionId session, log::LineBudget* budget = nullptr)
      : session_(session), budget_(budget) {}

  // Answers an `auth` request against the token stored for this connection's session.
  MethodOutcome authenticate(const Json& params, const auth::TokenStore& tokens);
  [[nodiscard]] bool is_open() const { return open_; }

 private:
  auth::SessionId session_;
  log::LineBudget* budget_;
  bool open_ = false;
};

inline constexpr const char* kUnauthorized = "unauthorized: must call 'auth' first";

}  // namespace qor::agent::ipc
