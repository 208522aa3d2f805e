/*
 * Holds accounts, devices, sessions and access keys in memory, and issues and checks the token
 * pairs that sessions carry. Each session has a device pair and may also have an account pair.
 * owner finds the session and pair holding any token, live or spent, and authentication, refresh,
 * expiry and revocation all go through it. Refreshing rotates a pair but keeps the old refresh
 * token, so its reuse revokes the session's whole family. One counter numbers every id and every
 * default key code.
 */
#include "account_store.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qor::devservice {

// Gives now plus offsetSeconds as a UTC ISO 8601 timestamp: 30L*24*3600 is thirty days ahead, and
// a negative offset gives a past time. Only the bytes strftime reports as written are kept.
std::string isoNow(long offsetSeconds) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + offsetSeconds;
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(buffer, n);
}

AccountStore::AccountStore() : random_(std::random_device{}()) {
  bundleVersion_ = "bundle-" + std::to_string(bundleCounter_);
}

// Two engine draws, each printed as 16 zero-padded hex digits, make 32 characters after the
// prefix, which the 40-byte buffer holds with room to spare.
std::string AccountStore::token(const char* prefix) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  return std::string(prefix) + buffer;
}

// One counter serves every prefix, so seeding a session with both an account and a key yields
// acc-n, dev-n+1, ses-n+2 and key-n+3.
std::string AccountStore::id(const char* prefix) {
  return std::string(prefix) + std::to_string(++counter_);
}

const std::string& AccountStore::bumpBundleVersion() {
  bundleVersion_ = "bundle-" + std::to_string(++bundleCounter_);
  return bundleVersion_;
}

// An account is made only when a Telegram user id or an email is given; otherwise accountId stays
// empty and nothing links to an account.
SeededSession AccountStore::seed(const SeedRequest& request) {
  SeededSession out;
  std::string accountId;
  if (!request.telegramUserId.empty() || !request.email.empty()) {
    Account account{id("acc-"), request.telegramUserId, request.telegramUsername, "Tester", request.email};
    accountId = account.id;
    out.account = &(accounts_[account.id] = account);
  }
  Device device{id("dev-"), request.fingerprint, "windows", "QOR desktop", isoNow()};
  devices_[device.id] = device;

  Session session;
  session.id = id("ses-");
  session.deviceId = device.id;
  session.accountId = accountId;
  session.createdAt = isoNow();
  session.lastSeenAt = session.createdAt;
  session.device = TokenPair{token("st_"), token("rt_"), false, {}};
  if (request.withAccountToken) session.account = TokenPair{token("at_"), token("art_"), false, {}};
  if (request.withKey) {
    AccessKey key;
    key.id = id("key-");
    // counter_ here is the key's own id number, so key-4 gets QOR-ABCD-EFGH-1004, and the suffix
    // always has four digits.
    key.code = request.accessCode.empty() ? "QOR-ABCD-EFGH-" + std::to_string(1000 + counter_ % 9000)
                                          : request.accessCode;
    key.plan = request.plan;
    key.status = request.keyStatus;
    key.validUntil = request.validUntil.empty() ? isoNow(30L * 24 * 3600) : request.validUntil;
    key.accountId = accountId;
    key.boundDeviceId = device.id;
    key.purchasedByTelegramId = request.telegramUserId;
    key.linkedAt = isoNow();
    session.accessKeyId = key.id;
    session.accessCode = key.code;
    out.key = &(keys_[key.id] = key);
  } else {
    session.accessCode = "TG_LOGIN";
  }
  out.session = &(sessions_[session.id] = session);
  return out;
}

// For each session, checks the device pair before the account pair; a token matches as the access
// token, the current refresh token or a rotated-out refresh token. The out-parameters are written
// only on a match.
Session* AccountStore::owner(const std::string& anyToken, TokenPair** pair, TokenPlane* plane) {
  for (auto& [sid, session] : sessions_) {
    auto holds = [&](const TokenPair& p) {
      return p.access == anyToken || p.refresh == anyToken || p.spentRefresh.count(anyToken) > 0;
    };
    if (holds(session.device)) {
      *pair = &session.device;
      *plane = TokenPlane::device;
      return &session;
    }
    if (session.account && holds(*session.account)) {
      *pair = &*session.account;
      *plane = TokenPlane::account;
      return &session;
    }
  }
  return nullptr;
}

// The first failing check names the reason. A token that is not found, belongs to the other plane,
// or is a refresh token rather than the access token counts as unknown; after that come family
// revoked, session not active and access expired. Success stamps lastSeenAt.
const Session* AccountStore::authenticate(const std::string& accessToken, TokenPlane plane,
                                          AuthFailure& why) {
  why = AuthFailure::none;
  if (accessToken.empty()) {
    why = AuthFailure::missing;
    return nullptr;
  }
  TokenPair* pair = nullptr;
  TokenPlane found = TokenPlane::device;
  Session* session = owner(accessToken, &pair, &found);
  if (session == nullptr || found != plane || pair->access != accessToken) {
    why = AuthFailure::unknown;
  } else if (session->familyRevoked) {
    why = AuthFailure::familyRevoked;
  } else if (session->status != "active") {
    why = AuthFailure::revoked;
  } else if (pair->accessExpired) {
    why = AuthFailure::expired;
  } else {
    session->lastSeenAt = isoNow();
    return session;
  }
  return nullptr;
}

RefreshAnswer AccountStore::refresh(const std::string& refreshToken, const std::string& fingerprint) {
  TokenPair* pair = nullptr;
  TokenPlane plane = TokenPlane::device;
  Session* session = refreshToken.empty() ? nullptr : owner(refreshToken, &pair, &plane);
  // An empty token skips the scan, and an access token presented as a refresh token is invalid.
  if (session == nullptr || pair->access == refreshToken) {
    return {401, "invalid_refresh_token", "", nullptr, plane};
  }
  // Revocation is checked before reuse, so a spent token on a revoked session reports
  // session_revoked and changes nothing.
  if (session->familyRevoked || session->status != "active") {
    return {401, "session_revoked", "family_revoked", nullptr, plane};
  }
  if (pair->spentRefresh.count(refreshToken) > 0) {
    // A rotated-out token came back: someone holds a copy. End the whole family.
    session->familyRevoked = true;
    return {401, "refresh_token_reused", "family_revoked", nullptr, plane};
  }
  const Device& dev = devices_.at(session->deviceId);
  // The fingerprint is enforced only when the device recorded one.
  if (!dev.fingerprint.empty() && dev.fingerprint != fingerprint) {
    return {401, "fingerprint_mismatch", "", nullptr, plane};
  }
  // The current refresh token joins the spent set, so presenting it again revokes the family; both
  // tokens are then renewed with the plane's prefixes.
  pair->spentRefresh.insert(pair->refresh);
  pair->refresh = token(plane == TokenPlane::device ? "rt_" : "art_");
  pair->access = token(plane == TokenPlane::device ? "st_" : "at_");
  pair->accessExpired = false;
  return {200, "", "", session, plane};
}

// Any token of the pair, even a refresh or spent one, marks that pair's access token expired.
bool AccountStore::expireAccessToken(const std::string& accessToken) {
  TokenPair* pair = nullptr;
  TokenPlane plane = TokenPlane::device;
  if (owner(accessToken, &pair, &plane) == nullptr) return false;
  pair->accessExpired = true;
  return true;
}

// Any token of either pair finds the session; from then on, authenticate and refresh refuse all of
// its tokens.
bool AccountStore::revokeFamily(const std::string& anyToken) {
  TokenPair* pair = nullptr;
  TokenPlane plane = TokenPlane::device;
  Session* session = owner(anyToken, &pair, &plane);
  if (session == nullptr) return false;
  session->familyRevoked = true;
  return true;
}

const AccessKey* AccountStore::key(const std::string& keyId) const {
  auto it = keys_.find(keyId);
  return it == keys_.end() ? nullptr : &it->second;
}

const Device* AccountStore::device(const std::string& deviceId) const {
  auto it = devices_.find(deviceId);
  return it == devices_.end() ? nullptr : &it->second;
}

const Account* AccountStore::account(const std::string& accountId) const {
  auto it = accounts_.find(accountId);
  return it == accounts_.end() ? nullptr : &it->second;
}

// With an account, this returns every key of the account; without one, only the key the session
// recorded. sessionsOf follows the same rule.
std::vector<const AccessKey*> AccountStore::keysOf(const Session& session) const {
  std::vector<const AccessKey*> out;
  for (const auto& [kid, k] : keys_) {
    bool linked = !session.accountId.empty() ? k.accountId == session.accountId : kid == session.accessKeyId;
    if (linked) out.push_back(&k);
  }
  return out;
}

std::vector<const Session*> AccountStore::sessionsOf(const Session& session) const {
  std::vector<const Session*> out;
  for (const auto& [sid, s] : sessions_) {
    bool same = !session.accountId.empty() ? s.accountId == session.accountId : sid == session.id;
    if (same) out.push_back(&s);
  }
  return out;
}

}  // namespace qor::devservice

namespace qor::devservice {

// counter_ is the new key's id number, so key-12 gets QOR-KEYS-2012-WXYZ; purchasedByTelegramId is
// set only if the owner's account exists.
const AccessKey* AccountStore::addKey(const Session& owner, const KeySpec& spec) {
  AccessKey key;
  key.id = id("key-");
  key.code = spec.code.empty() ? "QOR-KEYS-" + std::to_string(2000 + counter_ % 7000) + "-WXYZ" : spec.code;
  key.plan = spec.plan;
  key.status = spec.status;
  key.validUntil = spec.validUntil.empty() ? isoNow(30L * 24 * 3600) : spec.validUntil;
  key.accountId = owner.accountId;
  key.linkedAt = isoNow();
  if (const Account* a = account(owner.accountId)) key.purchasedByTelegramId = a->telegramUserId;
  switch (spec.boundTo) {
    case BoundTo::thisDevice: key.boundDeviceId = owner.deviceId; break;
    // Makes an Android device with no fingerprint, created an hour ago; its id follows the key's,
    // so key-5 is bound to dev-6.
    case BoundTo::otherDevice: {
      Device other{id("dev-"), "", "android", "Pixel", isoNow(-3600)};
      devices_[other.id] = other;
      key.boundDeviceId = other.id;
      break;
    }
    case BoundTo::none: break;
  }
  return &(keys_[key.id] = key);
}

// Both the status and a validUntil one day in the past mark the key expired.
bool AccountStore::expireKey(const std::string& keyId) {
  auto it = keys_.find(keyId);
  if (it == keys_.end()) return false;
  it->second.status = "expired";
  it->second.validUntil = isoNow(-24L * 3600);
  return true;
}

bool AccountStore::revokeKey(const std::string& keyId) {
  auto it = keys_.find(keyId);
  if (it == keys_.end()) return false;
  it->second.status = "revoked";
  return true;
}

bool AccountStore::removeKey(const std::string& keyId) { return keys_.erase(keyId) > 0; }

// Without account tokens this is keysOf; with them, it returns the session's own key plus any key
// bound to its device, whatever account holds that key.
std::vector<const AccessKey*> AccountStore::deviceKeysOf(const Session& session) const {
  if (!session.account) return keysOf(session);
  std::vector<const AccessKey*> out;
  for (const auto& [kid, k] : keys_) {
    if (kid == session.accessKeyId || (!k.boundDeviceId.empty() && k.boundDeviceId == session.deviceId)) {
      out.push_back(&k);
    }
  }
  return out;
}

std::vector<const AccessKey*> AccountStore::accountKeysOf(const Session& session) const {
  std::vector<const AccessKey*> out;
  if (session.accountId.empty()) return out;
  for (const auto& [kid, k] : keys_) {
    if (k.accountId == session.accountId) out.push_back(&k);
  }
  return out;
}

// The ids are copied first, since session may itself be an entry of sessions_. Sessions are
// revoked and keys unlinked, not erased; without an account, only this session is revoked.
void AccountStore::deleteAccountOf(const Session& session) {
  const std::string accountId = session.accountId;
  const std::string sessionId = session.id;
  for (auto& [sid, s] : sessions_) {
    if (sid == sessionId || (!accountId.empty() && s.accountId == accountId)) s.status = "revoked";
  }
  if (accountId.empty()) return;
  for (auto& [kid, k] : keys_) {
    if (k.accountId == accountId) k.accountId.clear();
  }
  accounts_.erase(accountId);
}

}  // namespace qor::devservice

namespace qor::devservice {

bool AccountStore::logout(const std::string& sessionId) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return false;
  it->second.status = "revoked";
  return true;
}

// The account link is removed first; a missing or revoked key then revokes the session and nothing
// is returned.
std::optional<TokenPair> AccountStore::detachAccount(const std::string& sessionId) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return std::nullopt;
  Session& s = it->second;
  s.accountId.clear();
  s.account.reset();
  const AccessKey* k = key(s.accessKeyId);
  if (k == nullptr || k->status == "revoked") {
    s.status = "revoked";
    return std::nullopt;
  }
  // The old tokens carried the account; the device goes on under new ones.
  s.device.spentRefresh.insert(s.device.refresh);
  s.device.access = token("st_");
  s.device.refresh = token("rt_");
  s.device.accessExpired = false;
  return s.device;
}

// Device tokens and the session's status stay as they are.
bool AccountStore::accountLogout(const std::string& sessionId) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return false;
  it->second.account.reset();
  it->second.accountId.clear();
  return true;
}

// The device pair is always rotated; account tokens are issued only for a linked account that
// lacks them, and existing ones are returned unchanged.
std::optional<AccountStore::Migration> AccountStore::migrate(const std::string& sessionId) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return std::nullopt;
  Session& s = it->second;
  s.device.spentRefresh.insert(s.device.refresh);
  s.device.access = token("st_");
  s.device.refresh = token("rt_");
  s.device.accessExpired = false;
  if (!s.accountId.empty() && !s.account) s.account = TokenPair{token("at_"), token("art_"), false, {}};
  return Migration{s.device, s.account};
}

const Session* AccountStore::session(const std::string& sessionId) const {
  auto it = sessions_.find(sessionId);
  return it == sessions_.end() ? nullptr : &it->second;
}

}  // namespace qor::devservice
