// Recording fakes of the session interfaces, for what a Linux test machine cannot show
// with real parts: several users' sessions at once, services sessions, a failing user.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "auth/refresh.h"
#include "auth/session_provider.h"

namespace qor::agent::auth::testing {

// One refresh, run to its end on a loop of its own, as the agent's I/O thread runs it.
inline Status refresh_now(TokenIssuer& issuer, std::chrono::milliseconds patience = kTokenWritePatience) {
  asio::io_context io;
  auto done = asio::co_spawn(io, issuer.refresh_active_sessions(patience), asio::use_future);
  io.run();
  return done.get();
}

class RecordingSessions final : public SessionProvider {
 public:
  std::vector<SessionId> active;
  std::optional<SessionId> console;
  std::optional<std::string> enumeration_error;
  std::optional<std::string> peer_error;  // the client's session cannot be read
  int enumerations = 0;

  Result<std::vector<SessionId>> active_sessions() override {
    ++enumerations;
    if (enumeration_error) return Error(*enumeration_error);
    return active;
  }
  std::optional<SessionId> console_session() override { return console; }
  // The fake's clients carry their session id in `uid`.
  Result<SessionId> session_of(const PeerIdentity& peer) override {
    if (peer_error) return Error(*peer_error);
    return peer.uid;
  }
};

// Writes run on the issuer's worker threads, several at once: the record is locked.
class RecordingWriter final : public TokenWriter {
 public:
  std::set<SessionId> failing;  // these sessions fail to write
  // Runs at the start of every write, on the writer's thread (to hold one back).
  std::function<void(SessionId)> during;

  Status write(SessionId session, std::string_view token) override {
    if (during) during(session);
    std::lock_guard lock(mu_);
    writes_.emplace_back(session, std::string(token));
    if (failing.contains(session)) return Error("access denied");
    return {};
  }

  // Every attempt, in the order they ended.
  std::vector<std::pair<SessionId, std::string>> writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  // The tokens written for one session, in order.
  std::vector<std::string> tokens_for(SessionId session) const {
    std::vector<std::string> out;
    for (const auto& [id, token] : writes()) {
      if (id == session) out.push_back(token);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<SessionId, std::string>> writes_;
};

}  // namespace qor::agent::auth::testing
