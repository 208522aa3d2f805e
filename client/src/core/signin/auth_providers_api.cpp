/*
 * Names the sign-in providers, turns the service's provider flags into an ordered list and fetches
 * those flags. fetch never fails: a failed request or a body that is not a JSON object gives the
 * defaults, so only Telegram is offered.
 */
#include "core/signin/auth_providers_api.h"

#include "core/api/network_log_interceptor.h"

namespace qor::signin {
using namespace std::chrono_literals;

QString loginProviderId(LoginProvider provider) {
  switch (provider) {
    case LoginProvider::telegram: return QStringLiteral("telegram");
    case LoginProvider::google: return QStringLiteral("google");
    case LoginProvider::apple: return QStringLiteral("apple");
  }
  return {};
}

QString loginProviderLabel(LoginProvider provider) {
  switch (provider) {
    case LoginProvider::telegram: return QStringLiteral("Telegram");
    case LoginProvider::google: return QStringLiteral("Google");
    case LoginProvider::apple: return QStringLiteral("Apple");
  }
  return {};
}

QList<LoginProvider> availableProviders(const AuthProviders& providers) {
  QList<LoginProvider> out;
  if (providers.telegram) out.append(LoginProvider::telegram);
  if (providers.google) out.append(LoginProvider::google);
  if (providers.apple) out.append(LoginProvider::apple);
  return out;
}

AuthProviders parseAuthProviders(const QJsonObject& json) {
  AuthProviders out;
  // A field is written only when it is a JSON boolean. For example, {"google": true, "apple":
  // "yes"} gives telegram true (default), google true and apple false.
  auto read = [&](const char* name, bool& into) {
    const QJsonValue value = json.value(QLatin1String(name));
    if (value.isBool()) into = value.toBool();
  };
  read("telegram", out.telegram);
  read("google", out.google);
  read("apple", out.apple);
  return out;
}

AuthProvidersApi::AuthProvidersApi(QUrl baseUrl)
    : http_(api::HttpClientOptions{std::move(baseUrl), api::Timeouts{5000ms, std::nullopt, 10000ms}}) {
  http_.addInterceptor(std::make_shared<api::NetworkLogInterceptor>(QStringLiteral("auth-providers")));
}

async::Task<AuthProviders> AuthProvidersApi::fetch() {
  api::HttpResult result = co_await http_.get(QStringLiteral("/auth/providers"));
  const auto* response = std::get_if<api::HttpResponse>(&result);
  // Any transport or HTTP failure ends here with the defaults.
  if (response == nullptr) co_return AuthProviders{};
  const auto* json = std::get_if<QJsonValue>(&response->body);
  if (json == nullptr || !json->isObject()) co_return AuthProviders{};
  co_return parseAuthProviders(json->toObject());
}

}  // namespace qor::signin
