// The signed-in session as it is kept in protected storage, and the storage keys it
// maps to. The key order is the order of every bulk read, clear and migration.
#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>
#include <string_view>

namespace qor::storage {

// `legacy`: one token for device and account. `device`: a device token plus a separate
// account token. Stored by name; anything but "device" reads as `legacy`.
enum class TokenPlane { legacy, device };
QString tokenPlaneName(TokenPlane plane);
TokenPlane tokenPlaneFromStored(const std::optional<QString>& stored);

namespace keys {
inline constexpr std::string_view token = "qor.session.token";
inline constexpr std::string_view refreshToken = "qor.session.refresh_token";
inline constexpr std::string_view accessKeyId = "qor.session.access_key_id";
inline constexpr std::string_view deviceId = "qor.session.device_id";
inline constexpr std::string_view accessCode = "qor.session.access_code";
inline constexpr std::string_view tgUserId = "qor.session.tg_user_id";
inline constexpr std::string_view tgUsername = "qor.session.tg_username";
inline constexpr std::string_view deviceFingerprint = "qor.session.device_fingerprint";
inline constexpr std::string_view userId = "qor.session.user_id";
inline constexpr std::string_view accountProvider = "qor.session.account_provider";
inline constexpr std::string_view accountEmail = "qor.session.account_email";
inline constexpr std::string_view accountPicture = "qor.session.account_picture";
inline constexpr std::string_view tokenPlane = "qor.session.token_plane";
inline constexpr std::string_view accountToken = "qor.session.account_token";
inline constexpr std::string_view accountRefreshToken = "qor.session.account_refresh_token";

inline constexpr std::array<std::string_view, 15> all = {
    token,     refreshToken,    accessKeyId,  deviceId,       accessCode,
    tgUserId,  tgUsername,      deviceFingerprint, userId,    accountProvider,
    accountEmail, accountPicture, tokenPlane, accountToken,   accountRefreshToken};

// What `clearAccountPlane` deletes, in its order.
inline constexpr std::array<std::string_view, 8> accountPlane = {
    accountToken, accountRefreshToken, userId,       tgUserId,
    tgUsername,   accountProvider,     accountEmail, accountPicture};
}  // namespace keys

struct PersistedSession {
  QString sessionToken;
  QString accessKeyId;  // may be empty
  QString deviceId;
  QString accessCode;  // the code, or "TG_LOGIN", "OAUTH_LOGIN", "ACCOUNT_DETACHED"
  std::optional<QString> refreshToken;
  std::optional<QString> telegramUserId;
  std::optional<QString> telegramUsername;
  std::optional<QString> deviceFingerprint;
  std::optional<QString> userId;
  std::optional<QString> accountProvider;
  std::optional<QString> accountEmail;
  std::optional<QString> accountPicture;
  TokenPlane tokenPlane = TokenPlane::legacy;
  std::optional<QString> accountToken;
  std::optional<QString> accountRefresh;

  bool hasTelegram() const { return telegramUserId && !telegramUserId->isEmpty(); }
  bool hasAccount() const { return hasTelegram() || (userId && !userId->isEmpty()); }
  bool hasAccountToken() const { return accountToken && !accountToken->isEmpty(); }

  // Values for `copyWithTokens`; an omitted one keeps the session's own.
  struct Tokens {
    QString sessionToken;
    std::optional<QString> accessKeyId;
    std::optional<QString> refreshToken;
    std::optional<TokenPlane> tokenPlane;
    std::optional<QString> accountToken;
    std::optional<QString> accountRefresh;
  };
  PersistedSession copyWithTokens(const Tokens& tokens) const;

  friend bool operator==(const PersistedSession&, const PersistedSession&) = default;
};

}  // namespace qor::storage
