/*
 * Client for the Telegram sign-in. start asks the service for a login session: a login token, a
 * short code, a QR payload and an expiry. poll exchanges that token and the device fingerprint for
 * access and refresh tokens plus the Telegram user. Both go through call, which maps transport
 * failures and known 400 error codes to TgAuthError alternatives and reports a failed parse as a
 * server error.
 */
#include "core/signin/telegram_auth_api.h"

#include "core/api/json_fields.h"
#include "core/api/network_log_interceptor.h"

namespace qor::signin {
using namespace std::chrono_literals;

// Codes shorter than six characters are returned as they are. Longer ones are split after the
// third, so "ABC123" becomes "ABC-123" and "ABCDEFGH" becomes "ABC-DEFGH".
QString TgLoginSession::formattedShortCode() const {
  if (shortCode.size() < 6) return shortCode;
  return shortCode.left(3) + QLatin1Char('-') + shortCode.mid(3);
}

QString tgAuthErrorName(const TgAuthError& error) {
  static const char* const names[] = {"TgNetworkError",
                                      "TgServerError",
                                      "TgSessionNotFoundError",
                                      "TgSessionExpiredError",
                                      "TgSessionAlreadyConsumedError",
                                      "TgSessionPendingError",
                                      "TgNoActiveKeyError"};
  // The variant's index picks the name, so this list must stay in the same order as TgAuthError's
  // alternatives.
  return QLatin1String(names[error.index()]);
}

TgAuthError mapTgAuthError(const api::HttpError& error) {
  using api::HttpFailureKind;
  switch (error.kind) {
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::connectionError: return TgNetworkError{};
    default: break;
  }
  // Only a 400 carries a sign-in error code; any other status, or an unknown code, falls through
  // to a server error.
  if (error.response && error.response->status == 400) {
    const QString code = api::bodyText(error.response->body, "error").value_or(QString());
    if (code == QLatin1String("session_not_found")) return TgSessionNotFoundError{};
    if (code == QLatin1String("session_expired")) return TgSessionExpiredError{};
    if (code == QLatin1String("session_already_consumed")) return TgSessionAlreadyConsumedError{};
    if (code == QLatin1String("session_not_claimed")) return TgSessionPendingError{};
    if (code == QLatin1String("no_active_key")) return TgNoActiveKeyError{};
  }
  // The message is "HTTP 500" when a response exists, otherwise "HTTP " followed by the failure
  // kind's name.
  const QString status = error.response ? QString::number(error.response->status) : client::httpFailureKindName(error.kind);
  return TgServerError{QStringLiteral("HTTP %1").arg(status)};
}

Result<TgLoginSession> parseTgLoginSession(const QJsonObject& json) {
  api::JsonFields f(json, "telegram login session");
  TgLoginSession out;
  // long_token is preferred when it is a string; otherwise the plain token field is read.
  out.loginToken = json.value(QLatin1String("long_token")).isString() ? f.text("long_token") : f.text("token");
  out.shortCode = f.optionalText("short_code").value_or(QString());
  out.qrPayload = f.optionalText("qr_payload").value_or(QString());
  out.expiresAt = f.time("expires_at");
  return api::finish(f, std::move(out));
}

Result<TgPollResult> parseTgPollResult(const QJsonObject& json) {
  api::JsonFields f(json, "telegram login");
  TgPollResult out;
  out.accessToken = f.text("access_token");
  out.refreshToken = f.text("refresh_token");
  (void)f.time("access_expires_at");
  (void)f.time("refresh_expires_at");
  out.deviceId = f.text("device_id");
  out.currentAccessKeyId = f.optionalText("current_access_key_id");
  std::optional<QJsonObject> telegram = f.optionalObject("telegram");
  // Errors from the top-level fields come back before the telegram object is examined.
  if (auto e = f.error()) return *e;
  // A missing telegram object gets its own error, because optionalObject does not fail on absence.
  if (!telegram) return Error("telegram login: missing telegram");
  api::JsonFields t(*telegram, "telegram login user");
  out.telegramUserId = t.anyAsText("telegram_user_id");
  out.telegramUsername = t.optionalText("username");
  return api::finish(t, std::move(out));
}

TelegramAuthApi::TelegramAuthApi(QUrl baseUrl)
    : http_(api::HttpClientOptions{std::move(baseUrl), api::Timeouts{5000ms, 10000ms, 10000ms}}) {
  http_.addInterceptor(std::make_shared<api::NetworkLogInterceptor>(QStringLiteral("tg-auth")));
}

template <class T>
async::Task<TgResult<T>> TelegramAuthApi::call(QString path, QJsonObject body,
                                               Result<T> (*parse)(const QJsonObject&)) {
  api::HttpResult result = co_await http_.post(path, body);
  if (auto* failure = std::get_if<api::HttpError>(&result)) co_return mapTgAuthError(*failure);
  const auto* json = std::get_if<QJsonValue>(&std::get<api::HttpResponse>(result).body);
  // A successful response without an object body becomes a server error, not a parse failure.
  if (json == nullptr || !json->isObject()) co_return TgAuthError(TgServerError{QStringLiteral("empty answer")});
  Result<T> parsed = parse(json->toObject());
  // Parse failures reach the caller as TgServerError with the parser's message.
  if (!parsed) co_return TgAuthError(TgServerError{QString::fromStdString(parsed.error().to_string())});
  co_return std::move(*parsed);
}

async::Task<TgResult<TgLoginSession>> TelegramAuthApi::start() {
  // The start request sends an empty object as its body.
  co_return co_await call<TgLoginSession>(QStringLiteral("/telegram/auth/start"), QJsonObject{},
                                          &parseTgLoginSession);
}

async::Task<TgResult<TgPollResult>> TelegramAuthApi::poll(QString loginToken, QString fingerprint, bool forAccount) {
  QJsonObject body{{"token", loginToken}, {"device_fingerprint", fingerprint}};
  // Like the OAuth poll, forAccount asks for an account session on the device plane.
  if (forAccount) body.insert("session_kind", QStringLiteral("account"));
  co_return co_await call<TgPollResult>(QStringLiteral("/telegram/auth/poll"), body, &parseTgPollResult);
}

}  // namespace qor::signin
