// Which ways of signing in the service offers. The list is asked for once, when a screen
// first needs it; until then, and whenever it cannot be had, only Telegram is offered.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include "core/api/http_client.h"

namespace qor::signin {

struct AuthProviders {
  bool telegram = true;
  bool google = false;
  bool apple = false;

  friend bool operator==(const AuthProviders&, const AuthProviders&) = default;
};

enum class LoginProvider { telegram, google, apple };
QString loginProviderId(LoginProvider provider);  // "telegram", "google", "apple"
QString loginProviderLabel(LoginProvider provider);  // "Telegram", "Google", "Apple"

// The offered providers in their fixed order: telegram, google, apple.
QList<LoginProvider> availableProviders(const AuthProviders& providers);
// A missing or non-boolean field keeps its default.
AuthProviders parseAuthProviders(const QJsonObject& json);

class AuthProvidersApi {
 public:
  explicit AuthProvidersApi(QUrl baseUrl);

  // GET /auth/providers; the defaults on any failure or an empty body.
  async::Task<AuthProviders> fetch();

 private:
  api::HttpClient http_;
};

}  // namespace qor::signin
