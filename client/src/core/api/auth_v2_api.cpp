/*
 * Thin wrappers over the two HTTP clients: account keys, deletion and logout use the account
 * plane, and migration uses the device plane. The clients' hooks already add tokens and handle
 * 401s, so these functions only translate each final result.
 */
#include "core/api/auth_v2_api.h"

namespace qor::api {

async::Task<std::optional<QList<MeKey>>> AuthV2Api::getAccountKeys() {
  HttpResult result = co_await account_->http().get(QStringLiteral("/v2/account/keys"));
  const auto* response = std::get_if<HttpResponse>(&result);
  if (response == nullptr) co_return std::nullopt;
  const auto* json = std::get_if<QJsonValue>(&response->body);
  // A transport failure, an HTTP error, an empty body, a non-object body and a parse failure all
  // give nullopt.
  if (json == nullptr || !json->isObject()) co_return std::nullopt;
  auto keys = parseMeKeys(json->toObject());
  if (!keys) co_return std::nullopt;
  co_return std::move(*keys);
}

async::Task<std::optional<HttpError>> AuthV2Api::accountDelete() {
  HttpRequest request;
  request.method = "DELETE";
  request.path = QStringLiteral("/v2/account");
  HttpResult result = co_await account_->http().send(std::move(request));
  // Any failure is returned whole; the body of a success is ignored.
  if (auto* failure = std::get_if<HttpError>(&result)) co_return std::move(*failure);
  co_return std::nullopt;
}

async::Task<MeResult<std::optional<MigrateResult>>> AuthV2Api::migrate() {
  HttpRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/v2/migrate");
  HttpResult result = co_await device_->http().send(std::move(request));
  if (auto* failure = std::get_if<HttpError>(&result)) {
    const int status = failure->response ? failure->response->status : 0;
    // 400 and 404 give a successful empty result; every other failure, including a network one
    // with status 0, goes through mapMeApiError.
    if (status == 400 || status == 404) co_return std::optional<MigrateResult>();
    co_return mapMeApiError(*failure);
  }
  const auto* json = std::get_if<QJsonValue>(&std::get<HttpResponse>(result).body);
  if (json == nullptr || !json->isObject()) co_return std::optional<MigrateResult>();
  co_return parseMigrateResult(json->toObject());
}

async::Task<std::optional<HttpError>> AuthV2Api::accountLogout() {
  HttpRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/v2/account/logout");
  HttpResult result = co_await account_->http().send(std::move(request));
  auto* failure = std::get_if<HttpError>(&result);
  if (failure == nullptr) co_return std::nullopt;
  const int status = failure->response ? failure->response->status : 0;
  // These two statuses come back only after the account client's own 401 handling has run, and
  // they count as success.
  if (status == 401 || status == 404) co_return std::nullopt;
  co_return std::move(*failure);
}

}  // namespace qor::api
