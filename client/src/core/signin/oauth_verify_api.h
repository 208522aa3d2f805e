// The OAuth sign-in's poll: the browser carries the user through the provider's pages
// while the app asks the service, by a random poll token, whether a session was minted.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>
#include <variant>

#include "core/api/http_client.h"
#include "error.h"

namespace qor::signin {

struct OAuthSession {
  QString accessToken;
  QString deviceId;
  std::optional<QString> refreshToken;
  std::optional<QString> currentAccessKeyId;
  std::optional<QString> userId;
  std::optional<QString> email;
  std::optional<QString> picture;
};

enum class OAuthVerifyError { invalidToken, providerDisabled, network, server };
QString oauthVerifyErrorName(OAuthVerifyError error);

struct OAuthPollReady {
  OAuthSession session;
};
struct OAuthPollPending {};
struct OAuthPollFailed {
  OAuthVerifyError error;
};
using OAuthPollAnswer = std::variant<OAuthPollReady, OAuthPollPending, OAuthPollFailed>;

// How a 2xx answer reads; `json` is nothing for an empty or non-object body.
OAuthPollAnswer readOAuthPollAnswer(const std::optional<QJsonObject>& json);
OAuthVerifyError mapOAuthVerifyError(const api::HttpError& error);

// 24 bytes of the system's secure random source as unpadded base64url: 32 characters.
Result<QString> newOAuthPollToken();

// "{base}/auth/oauth/{provider}/start?pt={token}", the base without trailing slashes.
QUrl oauthStartUrl(const QUrl& apiBaseUrl, const QString& providerId, const QString& pollToken);

class OAuthVerifyApi {
 public:
  explicit OAuthVerifyApi(QUrl baseUrl);

  // POST /auth/oauth/poll; `forAccount` adds "session_kind": "account".
  async::Task<OAuthPollAnswer> poll(QString pollToken, QString fingerprint, bool forAccount);

 private:
  api::HttpClient http_;
};

}  // namespace qor::signin
