// The per-connection authentication gate: a connection starts unauthenticated, `auth`
// with the session's token opens it, and a later failed `auth` does not close it again.
#pragma once

#include "auth/token_store.h"
#include "ipc/dispatcher.h"

namespace qor::agent::ipc {

class AuthGate {
 public:
  explicit AuthGate(auth::SessionId session) : session_(session) {}

  // Answers an `auth` request against the token stored for this connection's session.
  MethodOutcome authenticate(const Json& params, const auth::TokenStore& tokens);
  [[nodiscard]] bool is_open() const { return open_; }

 private:
  auth::SessionId session_;
  bool open_ = false;
};

inline constexpr const char* kUnauthorized = "unauthorized: must call 'auth' first";

}  // namespace qor::agent::ipc
