// The session token table: session id -> token. Connections read it on every `auth`;
// the session refresh adds entries and drops those of sessions that are no longer
// active, so an id the system hands to the next user never carries the last one's token.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qor::agent::auth {

using SessionId = std::uint32_t;

class TokenStore {
 public:
  [[nodiscard]] std::optional<std::string> lookup(SessionId session) const;
  [[nodiscard]] bool has(SessionId session) const;
  void insert(SessionId session, std::string token);
  // Drops every entry whose session is not in `active`; the ids dropped, in order.
  std::vector<SessionId> retain_only(const std::vector<SessionId>& active);
  // Whether `presented` is the token stored for `session`, compared without an early
  // exit so the time taken does not reveal how many leading bytes were right.
  [[nodiscard]] bool matches(SessionId session, std::string_view presented) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<SessionId, std::string> tokens_;
};

// Equal-length texts compared over their whole length; different lengths never match.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace qor::agent::auth
