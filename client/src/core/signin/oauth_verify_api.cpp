/*
 * Builds the OAuth poll token and start URL, posts poll requests and turns their answers into
 * ready, pending or failed. readOAuthPollAnswer reads a 2xx body, and mapOAuthVerifyError
 * classifies transport and HTTP failures. The wait in oauth_login uses these results to go on
 * polling or to end.
 */
#include "core/signin/oauth_verify_api.h"

#include <array>

#include "core/api/network_log_interceptor.h"
#include "random.h"

namespace qor::signin {
using namespace std::chrono_literals;

QString oauthVerifyErrorName(OAuthVerifyError error) {
  switch (error) {
    case OAuthVerifyError::invalidToken: return QStringLiteral("invalidToken");
    case OAuthVerifyError::providerDisabled: return QStringLiteral("providerDisabled");
    case OAuthVerifyError::network: return QStringLiteral("network");
    case OAuthVerifyError::server: return QStringLiteral("server");
  }
  return {};
}

namespace {

std::optional<QString> textOf(const QJsonObject& json, const char* name) {
  const QJsonValue value = json.value(QLatin1String(name));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

OAuthPollAnswer readOAuthPollAnswer(const std::optional<QJsonObject>& json) {
  // A 2xx answer with no object body is treated as a server fault.
  if (!json) return OAuthPollFailed{OAuthVerifyError::server};
  // A missing or non-string status reads as an empty string, so any unrecognised status counts as
  // pending.
  const QString status = json->value(QLatin1String("status")).toString();
  if (status == QLatin1String("ready")) {
    const QJsonValue session = json->value(QLatin1String("session"));
    // A ready answer without a session object, or without a string access_token, is a server
    // fault, not a session.
    if (!session.isObject()) return OAuthPollFailed{OAuthVerifyError::server};
    const QJsonObject s = session.toObject();
    std::optional<QString> token = textOf(s, "access_token");
    if (!token) return OAuthPollFailed{OAuthVerifyError::server};
    OAuthSession out;
    out.accessToken = *token;
    // A missing device_id becomes an empty string; the other optional fields stay empty optionals.
    out.deviceId = textOf(s, "device_id").value_or(QString());
    out.refreshToken = textOf(s, "refresh_token");
    out.currentAccessKeyId = textOf(s, "current_access_key_id");
    out.userId = textOf(s, "user_id");
    out.email = textOf(s, "email");
    out.picture = textOf(s, "picture");
    return OAuthPollReady{std::move(out)};
  }
  // The service rejected the poll token.
  if (status == QLatin1String("error")) return OAuthPollFailed{OAuthVerifyError::invalidToken};
  return OAuthPollPending{};
}

OAuthVerifyError mapOAuthVerifyError(const api::HttpError& error) {
  using api::HttpFailureKind;
  switch (error.kind) {
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::connectionError: return OAuthVerifyError::network;
    default: break;
  }
  // With no response at all, the status is 0 and the failure lands on server below.
  const int status = error.response ? error.response->status : 0;
  if (status == 503) return OAuthVerifyError::providerDisabled;
  // A 404 and a 429 are the edge in front of the service turning the poll away for now.
  if (status == 404 || status == 429) return OAuthVerifyError::network;
  return OAuthVerifyError::server;
}

Result<QString> newOAuthPollToken() {
  std::array<std::uint8_t, 24> bytes{};
  Status filled = random_bytes(bytes);
  if (!filled) return std::move(filled).error().context("poll token");
  const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // 24 bytes encode to exactly 32 base64url characters with no padding. The characters are
  // URL-safe, so the token can go into the start URL's query as it is.
  return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl oauthStartUrl(const QUrl& apiBaseUrl, const QString& providerId, const QString& pollToken) {
  QString base = apiBaseUrl.toString();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return QUrl(base + QStringLiteral("/auth/oauth/") + providerId + QStringLiteral("/start?pt=") + pollToken);
}

OAuthVerifyApi::OAuthVerifyApi(QUrl baseUrl)
    : http_(api::HttpClientOptions{std::move(baseUrl), api::Timeouts{8000ms, std::nullopt, 12000ms}}) {
  http_.addInterceptor(std::make_shared<api::NetworkLogInterceptor>(QStringLiteral("oauth-verify")));
}

async::Task<OAuthPollAnswer> OAuthVerifyApi::poll(QString pollToken, QString fingerprint, bool forAccount) {
  QJsonObject body{{"poll_token", pollToken},
                   {"device_fingerprint", fingerprint},
                   {"platform", QStringLiteral("windows")}};
  if (forAccount) body.insert("session_kind", QStringLiteral("account"));
  api::HttpResult result = co_await http_.post(QStringLiteral("/auth/oauth/poll"), body);
  // Transport and HTTP failures are mapped rather than parsed; only a successful response reaches
  // the body below.
  if (auto* failure = std::get_if<api::HttpError>(&result)) co_return OAuthPollFailed{mapOAuthVerifyError(*failure)};
  const auto* json = std::get_if<QJsonValue>(&std::get<api::HttpResponse>(result).body);
  if (json == nullptr || !json->isObject()) co_return readOAuthPollAnswer(std::nullopt);
  co_return readOAuthPollAnswer(json->toObject());
}

}  // namespace qor::signin
