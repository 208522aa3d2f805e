// The stand-in service's in-memory world: accounts, access keys, devices and sessions,
// with the token rules the client meets in production: access tokens that can expire,
// refresh tokens that rotate on use, and a token family that is revoked when a spent
// refresh token comes back (a sign of a stolen copy).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace qor::devservice {

enum class TokenPlane { device, account };

struct Account {
  std::string id;
  std::string telegramUserId;  // empty for an OAuth account
  std::string telegramUsername;
  std::string firstName;
  std::string email;
};

struct AccessKey {
  std::string id;
  std::string code;
  std::string plan = "month";
  std::string status = "active";
  std::string validUntil;  // ISO-8601 UTC
  std::string accountId;   // the account it is linked to, if any
  std::string boundDeviceId;
  std::string purchasedByTelegramId;
  std::string linkKind = "owner";
  std::string linkedAt;
};

struct Device {
  std::string id;
  std::string fingerprint;  // empty: any fingerprint is accepted
  std::string platform = "windows";
  std::string name = "QOR desktop";
  std::string lastSeenAt;
};

struct TokenPair {
  std::string access;
  std::string refresh;
  bool accessExpired = false;
  std::set<std::string> spentRefresh;  // rotated-out refresh tokens
};

struct Session {
  std::string id;
  std::string deviceId;
  std::string accessKeyId;  // may be empty: a Telegram session with no key on this device
  std::string accountId;
  std::string accessCode;
  std::string status = "active";  // "active" or "revoked"
  std::string createdAt;
  std::string lastSeenAt;
  TokenPair device;
  std::optional<TokenPair> account;
  bool familyRevoked = false;
};

// What a test asks for when it seeds a session; empty fields get generated values.
struct SeedRequest {
  std::string telegramUserId;
  std::string telegramUsername;
  std::string email;
  std::string fingerprint;
  std::string plan = "month";
  std::string keyStatus = "active";
  std::string validUntil;
  std::string accessCode;
  bool withKey = true;
  bool withAccountToken = false;
};

struct SeededSession {
  const Session* session = nullptr;
  const AccessKey* key = nullptr;  // nullptr without a key
  const Account* account = nullptr;
};

enum class AuthFailure { none, missing, unknown, expired, familyRevoked, revoked };

struct RefreshAnswer {
  int status = 200;
  std::string error;  // "error" field of a refusal
  std::string code;   // "code" field of a refusal
  const Session* session = nullptr;
  TokenPlane plane = TokenPlane::device;
};

class AccountStore {
 public:
  AccountStore();

  SeededSession seed(const SeedRequest& request);

  // The session whose current access token of `plane` is `token`, or why there is none.
  const Session* authenticate(const std::string& token, TokenPlane plane, AuthFailure& why);
  // Rotates the pair the refresh token belongs to. A spent token revokes the family.
  RefreshAnswer refresh(const std::string& refreshToken, const std::string& fingerprint);

  // Test controls; false when no session holds the token.
  bool expireAccessToken(const std::string& accessToken);
  bool revokeFamily(const std::string& anyToken);

  const AccessKey* key(const std::string& id) const;
  const Device* device(const std::string& id) const;
  const Account* account(const std::string& id) const;
  std::vector<const AccessKey*> keysOf(const Session& session) const;
  std::vector<const Session*> sessionsOf(const Session& session) const;

  const std::string& bundleVersion() const { return bundleVersion_; }
  const std::string& bumpBundleVersion();

 private:
  std::string token(const char* prefix);
  std::string id(const char* prefix);
  Session* owner(const std::string& anyToken, TokenPair** pair, TokenPlane* plane);

  std::mt19937_64 random_;
  std::uint64_t counter_ = 0;
  std::uint64_t bundleCounter_ = 1;
  std::string bundleVersion_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, AccessKey> keys_;
  std::map<std::string, Device> devices_;
  std::map<std::string, Session> sessions_;

  // Keys and account data: extra keys for a session's account, the key controls of the
  // tests, and account deletion.
 public:
  enum class BoundTo { thisDevice, otherDevice, none };
  struct KeySpec {
    std::string status = "active";
    std::string plan = "month";
    std::string validUntil;  // empty: 30 days from now
    std::string code;        // empty: a generated one
    BoundTo boundTo = BoundTo::none;
  };
  // A new key linked to the session's account (linked to nothing without one).
  const AccessKey* addKey(const Session& owner, const KeySpec& spec);
  // Test controls on one key; false when there is no such key.
  bool expireKey(const std::string& keyId);
  bool revokeKey(const std::string& keyId);
  bool removeKey(const std::string& keyId);
  // The keys the device token lists: with a separate account token, only the device's
  // own (bound to it, or current); with the single token, as `keysOf`.
  std::vector<const AccessKey*> deviceKeysOf(const Session& session) const;
  // The keys of the session's account (none without an account).
  std::vector<const AccessKey*> accountKeysOf(const Session& session) const;
  // Deletes the session's account: its sessions end, its keys are unlinked. Without an
  // account only this session ends.
  void deleteAccountOf(const Session& session);
  // Makes `version` the expected bundle version, as a gateway roll-out would.
  void publishBundleVersion(std::string version) { bundleVersion_ = std::move(version); }
  // Session endings and the token-plane move, by session id; false when there is none.
  bool logout(const std::string& sessionId);
  // Unlinks the account from the session. When a key stays on the device the session
  // lives on with fresh device tokens (returned); otherwise it ends and nothing returns.
  std::optional<TokenPair> detachAccount(const std::string& sessionId);
  bool accountLogout(const std::string& sessionId);
  // Fresh device tokens, and an account pair when the session has an account.
  struct Migration {
    TokenPair device;
    std::optional<TokenPair> account;
  };
  std::optional<Migration> migrate(const std::string& sessionId);
  const Session* session(const std::string& sessionId) const;

  // Redeem, enrolment and key switching (account_store_redeem.cpp).
 public:
  // A key sold but not yet redeemed: no device, no session. With a buyer it is linked to
  // that Telegram user's account (made when there is none).
  const AccessKey* addRedeemableKey(const KeySpec& spec, const std::string& buyerTelegramId,
                                    const std::string& boundFingerprint);
  struct RedeemOutcome {
    int status = 200;
    std::string error;   // "error" of a refusal
    std::string reason;  // "reason" of a refusal
    const Session* session = nullptr;
    const AccessKey* key = nullptr;
    const Device* device = nullptr;
  };
  // A new session for the key on the device with this fingerprint. `caller` is the
  // session that sent its token along, if any: an unlinked key joins its account.
  RedeemOutcome redeem(const std::string& code, const std::string& fingerprint, const Session* caller);
  // Credentials for the session's key on its device; ready `readyDelay` later.
  bool enroll(const std::string& sessionId);
  // Whether the session was made by a redeem or switch and still waits for its profile:
  // nothing for sessions that have a profile from the start (seeded ones), else the reason.
  std::optional<std::string> notReadyReason(const std::string& sessionId) const;
  struct SwitchOutcome {
    int status = 200;
    std::string error;
    std::string reason;
    std::string accessToken;
  };
  SwitchOutcome switchKey(const std::string& sessionId, const std::string& keyId);

  bool deviceRedeemRoute = true;               // false: the service answers the device route with a bare 404
  std::chrono::milliseconds readyDelay{0};     // from enrolment until the profile is ready

 private:
  struct Enrolment {
    bool enrolled = false;
    std::chrono::steady_clock::time_point readyAt;
  };
  std::map<std::string, Enrolment> enrolments_;
};

std::string isoNow(long offsetSeconds = 0);

}  // namespace qor::devservice
