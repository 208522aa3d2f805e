/*
 * HTTP client for the account plane. A hook adds the stored account token and the device
 * fingerprint to each request. On a 401, the hook either drops the account plane, or refreshes the
 * account token and replays the request once. Concurrent 401s share one refresh through
 * refreshes_. A replay is marked isReplay, so a second 401 on it is handed back unchanged instead
 * of being refreshed again.
 */
#include "core/api/account_api_client.h"

#include <QtCore/QJsonObject>

#include "core/api/network_log_interceptor.h"

namespace qor::api {

class AccountApiClient::Hooks final : public HttpInterceptor {
 public:
  explicit Hooks(AccountApiClient& owner) : owner_(owner) {}
  async::Task<void> onRequest(HttpRequest& request) override { return owner_.decorate(request); }
  async::Task<std::optional<HttpResponse>> onError(HttpError& error) override {
    return owner_.handleUnauthorized(error);
  }

 private:
  AccountApiClient& owner_;
};

AccountApiClient::AccountApiClient(std::shared_ptr<storage::SessionStore> store,
                                   std::shared_ptr<DeviceFingerprint> fingerprint,
                                   std::function<async::Task<void>()> onAccountDropped, QUrl baseUrl,
                                   client::NetworkLog& log)
    : store_(std::move(store)),
      fingerprint_(std::move(fingerprint)),
      onAccountDropped_(std::move(onAccountDropped)),
      baseUrl_(baseUrl),
      http_(HttpClientOptions{std::move(baseUrl), apiTimeouts()}) {
  http_.addInterceptor(std::make_shared<Hooks>(*this));
  http_.addInterceptor(std::make_shared<NetworkLogInterceptor>(QStringLiteral("account-api"), log));
}

async::Task<void> AccountApiClient::decorate(HttpRequest& request) {
  setBearer(request, co_await store_->readAccountToken());
  setHeader(request.headers, "X-Device-Fingerprint", fingerprint_->compute().toUtf8());
}

async::Task<std::optional<HttpResponse>> AccountApiClient::handleUnauthorized(HttpError& error) {
  // Refresh calls are never handled; the migration path is not excluded on this plane.
  if (isTokenEndpoint(error.request, false)) co_return std::nullopt;
  if (!error.response || error.response->status != 401 || error.request.isReplay) co_return std::nullopt;
  const std::optional<QString> code = bodyText(error.response->body, "code");
  // A revoked family drops the account plane whatever else the request was.
  if (code == QStringLiteral("family_revoked")) {
    co_await dropAccount();
    co_return std::nullopt;
  }
  // Codes other than token_expired pass through untouched, while a 401 with no readable code still
  // tries a refresh.
  if (code && *code != QStringLiteral("token_expired")) co_return std::nullopt;
  // Every 401 that arrives while a refresh is in flight joins it; on false, the original error
  // goes back as it is.
  if (!co_await refreshes_.join([this] { return refresh(); })) co_return std::nullopt;
  HttpResult replayed = co_await replay(error.request);
  if (auto* response = std::get_if<HttpResponse>(&replayed)) co_return std::move(*response);
  // A failed replay replaces the caller's error, so the caller sees the replay's failure rather
  // than the first 401.
  error = std::get<HttpError>(std::move(replayed));
  co_return std::nullopt;
}

async::Task<bool> AccountApiClient::refresh() {
  auto refreshToken = co_await store_->readAccountRefresh();
  // The outer check catches a failed store read and the inner one catches a missing token; both
  // give false without sending any request.
  if (!refreshToken || !refreshToken->has_value()) co_return false;
  auto storedFingerprint = co_await store_->readFingerprint();
  // A stored fingerprint is preferred; one is computed only when none is stored or the read
  // failed.
  QString fingerprint = storedFingerprint && storedFingerprint->has_value() ? **storedFingerprint
                                                                            : fingerprint_->compute();
  HttpResult result = co_await postRefresh(baseUrl_, **refreshToken, fingerprint);
  if (auto* failure = std::get_if<HttpError>(&result)) {
    const int status = failure->response ? failure->response->status : 0;
    // Only a 4xx drops the account; a network failure (status 0) or a 5xx keeps the tokens for a
    // later attempt.
    if (status >= 400 && status <= 499) co_await dropAccount();
    co_return false;
  }
  const HttpBody& body = std::get<HttpResponse>(result).body;
  // An empty body is a failure, but it does not drop the account.
  if (std::holds_alternative<std::monostate>(body)) co_return false;
  auto text = [&body](const char* name) { return bodyText(body, name); };
  // Missing fields reach the store as empty optionals, and the store's Status alone decides the
  // result.
  Status stored = co_await store_->updateAccountTokens(text("refresh_token"), text("access_token"));
  co_return static_cast<bool>(stored);
}

async::Task<HttpResult> AccountApiClient::replay(HttpRequest request) {
  request.isReplay = true;
  request.sendTimeout.reset();  // the account plane replays with the client's time-outs
  request.receiveTimeout.reset();
  setBearer(request, co_await store_->readAccountToken());
  co_return co_await http_.send(std::move(request));
}

async::Task<void> AccountApiClient::dropAccount() {
  (void)co_await store_->clearAccountPlane();
  try {
    if (onAccountDropped_) co_await onAccountDropped_();
  } catch (...) {
    // Republishing the session is best effort; the plane is already cleared.
  }
}

}  // namespace qor::api
