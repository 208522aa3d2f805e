/*
 * Sends the two access key redeem requests through a client of its own and turns each reply into
 * one RedeemCallResult. Both public calls share post, which builds the JSON body, adds a bearer
 * only when given a token, and maps transport errors, empty bodies and malformed JSON to distinct
 * outcomes.
 */
#include "core/redeem/access_api_client.h"

#include <QtCore/QJsonObject>

#include "core/api/api_client.h"
#include "core/api/network_log_interceptor.h"

namespace qor::redeem {

AccessApiClient::AccessApiClient(QUrl baseUrl, client::NetworkLog& log)
    : http_(api::HttpClientOptions{std::move(baseUrl), api::apiTimeouts()}) {
  // Every request and reply is recorded in the network log under the access-api channel.
  http_.addInterceptor(std::make_shared<api::NetworkLogInterceptor>(QStringLiteral("access-api"), log));
}

async::Task<RedeemCallResult> AccessApiClient::redeemLegacy(QString code, QString fingerprint,
                                                            std::optional<QString> sessionToken) {
  co_return co_await post(QStringLiteral("/access-keys/redeem"), std::move(code), std::move(fingerprint),
                          std::move(sessionToken), false);
}

async::Task<RedeemCallResult> AccessApiClient::redeemDevice(QString code, QString fingerprint) {
  co_return co_await post(QStringLiteral("/v2/device/redeem"), std::move(code), std::move(fingerprint), std::nullopt,
                          true);
}

async::Task<RedeemCallResult> AccessApiClient::post(QString path, QString code, QString fingerprint,
                                                    std::optional<QString> sessionToken, bool deviceRoute) {
  api::HttpRequest request;
  request.method = "POST";
  request.path = path;
  request.body = QJsonObject{{QStringLiteral("code"), code},
                             {QStringLiteral("device_fingerprint"), fingerprint},
                             {QStringLiteral("platform"), QString::fromLatin1(kRedeemPlatform)}};
  // A present but empty token sends no header, exactly as no token does.
  if (sessionToken && !sessionToken->isEmpty()) {
    api::setHeader(request.headers, "Authorization", "Bearer " + sessionToken->toUtf8());
  }
  api::HttpResult result = co_await http_.send(std::move(request));
  if (auto* failure = std::get_if<api::HttpError>(&result)) {
    // Only the device route turns a missing-route failure into RedeemV2RouteUnavailable; on the
    // legacy route the same failure goes through mapRedeemError.
    if (deviceRoute && isDeviceRouteMissing(*failure)) co_return RedeemV2RouteUnavailable{};
    co_return mapRedeemError(*failure);
  }
  const api::HttpResponse& response = std::get<api::HttpResponse>(result);
  // A reply with no body at all counts as a server error, not as malformed data.
  if (std::holds_alternative<std::monostate>(response.body)) co_return RedeemError(RedeemServerError{});
  const auto* json = std::get_if<QJsonValue>(&response.body);
  if (json == nullptr || !json->isObject()) co_return Error("the answer of " + path.toStdString() + " is not a JSON object");
  auto parsed = parseRedeemResponse(json->toObject(), deviceRoute);
  // A parse failure keeps its own cause and gains the path as context, e.g. /v2/device/redeem.
  if (!parsed) co_return std::move(parsed).error().context(path.toStdString());
  co_return std::move(*parsed);
}

}  // namespace qor::redeem
