// The session token table: session id -> token. Connections read it on every `auth`;
// the session refresh adds entries. Entries live until the agent ends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace qor::agent::auth {

using SessionId = std::uint32_t;

class TokenStore {
 public:
  [[nodiscard]] std::optional<std::string> lookup(SessionId session) const;
  [[nodiscard]] bool has(SessionId session) const;
  void insert(SessionId session, std::string token);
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
