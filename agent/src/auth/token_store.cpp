#include "auth/token_store.h"

#include <algorithm>
#include <mutex>

namespace qor::agent::auth {

std::optional<std::string> TokenStore::lookup(SessionId session) const {
  std::shared_lock lock(mu_);
  auto it = tokens_.find(session);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

bool TokenStore::has(SessionId session) const {
  std::shared_lock lock(mu_);
  return tokens_.contains(session);
}

void TokenStore::insert(SessionId session, std::string token) {
  std::unique_lock lock(mu_);
  tokens_[session] = std::move(token);
}

std::vector<SessionId> TokenStore::retain_only(const std::vector<SessionId>& active) {
  std::vector<SessionId> dropped;
  std::unique_lock lock(mu_);
  std::erase_if(tokens_, [&](const auto& entry) {
    const bool gone = std::find(active.begin(), active.end(), entry.first) == active.end();
    if (gone) dropped.push_back(entry.first);
    return gone;
  });
  return dropped;
}

bool TokenStore::matches(SessionId session, std::string_view presented) const {
  std::shared_lock lock(mu_);
  auto it = tokens_.find(session);
  return it != tokens_.end() && constant_time_equals(it->second, presented);
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace qor::agent::auth
