// The Telegram sign-in calls: open a short-lived login session on the service, then poll
// it until the user confirms in Telegram. No bearer token; the failures are mapped to a
// small set the login controller decides on.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>
#include <variant>

#include "core/api/http_client.h"
#include "error.h"

namespace qor::signin {

struct TgLoginSession {
  QString loginToken;
  QString shortCode;  // "" when the service sends none
  QString qrPayload;  // "" when the service sends none
  QDateTime expiresAt;

  // "ABC-DEF…" for six or more characters, as is when shorter.
  QString formattedShortCode() const;
};

struct TgPollResult {
  QString accessToken;
  QString refreshToken;
  QString deviceId;
  std::optional<QString> currentAccessKeyId;
  QString telegramUserId;
  std::optional<QString> telegramUsername;
};

struct TgNetworkError {};
struct TgServerError {
  QString detail;  // what went wrong, for the diagnostic; never a token
};
struct TgSessionNotFoundError {};
struct TgSessionExpiredError {};
struct TgSessionAlreadyConsumedError {};
struct TgSessionPendingError {};
struct TgNoActiveKeyError {};

using TgAuthError = std::variant<TgNetworkError, TgServerError, TgSessionNotFoundError, TgSessionExpiredError,
                                 TgSessionAlreadyConsumedError, TgSessionPendingError, TgNoActiveKeyError>;
QString tgAuthErrorName(const TgAuthError& error);  // "TgNetworkError", …

template <class T>
using TgResult = std::variant<T, TgAuthError>;

TgAuthError mapTgAuthError(const api::HttpError& error);
Result<TgLoginSession> parseTgLoginSession(const QJsonObject& json);
Result<TgPollResult> parseTgPollResult(const QJsonObject& json);

class TelegramAuthApi {
 public:
  explicit TelegramAuthApi(QUrl baseUrl);

  // POST /telegram/auth/start
  async::Task<TgResult<TgLoginSession>> start();
  // POST /telegram/auth/poll; `forAccount` adds "session_kind": "account" (the session
  // is on the device plane and the login becomes its account).
  async::Task<TgResult<TgPollResult>> poll(QString loginToken, QString fingerprint, bool forAccount);

 private:
  template <class T>
  async::Task<TgResult<T>> call(QString path, QJsonObject body, Result<T> (*parse)(const QJsonObject&));

  api::HttpClient http_;
};

}  // namespace qor::signin
