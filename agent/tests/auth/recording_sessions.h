// Recording fakes of the session interfaces, for what a Linux test machine cannot show
// with real parts: several users' sessions at once, services sessions, a failing user.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "auth/session_provider.h"

namespace qor::agent::auth::testing {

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

class RecordingWriter final : public TokenWriter {
 public:
  std::set<SessionId> failing;                             // these sessions fail to write
  std::vector<std::pair<SessionId, std::string>> writes;  // every attempt, in order

  Status write(SessionId session, std::string_view token) override {
    writes.emplace_back(session, std::string(token));
    if (failing.contains(session)) return Error("access denied");
    return {};
  }
};

}  // namespace qor::agent::auth::testing
