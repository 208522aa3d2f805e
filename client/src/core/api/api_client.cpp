/*
 * Device-plane HTTP client, plus helpers shared with the account plane. Each request gets the
 * stored session token and fingerprint, and each response's Date header feeds the server clock. A
 * 401 either wipes the session, or runs one shared refresh and replays the request.
 * beginAuthTransition sets inTransition_ and raises generation_. refresh compares the generation
 * it started with against the current one after its network call, so tokens fetched for a replaced
 * session are never stored and their rejection never wipes the new one.
 */
#include "core/api/api_client.h"

#include <QtCore/QJsonObject>

#include "core/api/network_log_interceptor.h"

namespace qor::api {
using namespace std::chrono_literals;

Timeouts apiTimeouts() { return Timeouts{5000ms, 10000ms, 10000ms}; }

void setBearer(HttpRequest& request, const Result<std::optional<QString>>& token) {
  // The outer check fails when the read failed and the inner one when nothing is stored; either
  // way no Authorization header is set.
  if (token && token->has_value()) setHeader(request.headers, "Authorization", "Bearer " + (**token).toUtf8());
}

async::Task<HttpResult> postRefresh(const QUrl& baseUrl, const QString& refreshToken, const QString& fingerprint) {
  // A fresh client is built for each call, with no send time-out.
  HttpClient bare(HttpClientOptions{baseUrl, Timeouts{5000ms, std::nullopt, 10000ms}});
  QJsonObject payload;
  payload.insert(QStringLiteral("refresh_token"), refreshToken);
  payload.insert(QStringLiteral("device_fingerprint"), fingerprint);
  co_return co_await bare.post(QStringLiteral("/auth/refresh"), payload);
}

bool isTokenEndpoint(const HttpRequest& request, bool includeMigration) {
  // Uses the full URL's path when the request has a valid URL, else its relative path. Matching is
  // by substring, so "/v1/auth/refresh" also counts.
  const QString path = request.url.isValid() && !request.url.isEmpty() ? request.url.path() : request.path;
  if (path.contains(QLatin1String("/auth/refresh"))) return true;
  return includeMigration && path.contains(QLatin1String("/auth/migrate-to-session-jwt"));
}

class ApiClient::Hooks final : public HttpInterceptor {
 public:
  explicit Hooks(ApiClient& owner) : owner_(owner) {}
  async::Task<void> onRequest(HttpRequest& request) override { return owner_.decorate(request); }
  async::Task<void> onResponse(const HttpResponse& response) override {
    owner_.clock_->recordFromHttpDateHeader(QString::fromLatin1(response.header("date")));
    co_return;
  }
  async::Task<std::optional<HttpResponse>> onError(HttpError& error) override {
    return owner_.handleUnauthorized(error);
  }

 private:
  ApiClient& owner_;
};

ApiClient::ApiClient(std::shared_ptr<storage::SessionStore> store, std::shared_ptr<DeviceFingerprint> fingerprint,
                     std::shared_ptr<ServerClock> clock, ApiClientCallbacks callbacks, QUrl baseUrl,
                     client::NetworkLog& log)
    : store_(std::move(store)),
      fingerprint_(std::move(fingerprint)),
      clock_(std::move(clock)),
      callbacks_(std::move(callbacks)),
      baseUrl_(baseUrl),
      http_(HttpClientOptions{std::move(baseUrl), apiTimeouts()}) {
  // Own hooks first, so the log line shows the request as it is really sent.
  http_.addInterceptor(std::make_shared<Hooks>(*this));
  http_.addInterceptor(std::make_shared<NetworkLogInterceptor>(QStringLiteral("me-api"), log));
}

ApiClient::~ApiClient() = default;

void ApiClient::beginAuthTransition() {
  inTransition_ = true;
  // Increments even during a transition, so a refresh that began before either begin still sees a
  // different generation.
  ++generation_;
}

async::Task<void> ApiClient::decorate(HttpRequest& request) {
  setBearer(request, co_await store_->readToken());
  setHeader(request.headers, "X-Device-Fingerprint", fingerprint_->compute().toUtf8());
}

async::Task<std::optional<HttpResponse>> ApiClient::handleUnauthorized(HttpError& error) {
  if (isTokenEndpoint(error.request, true)) co_return std::nullopt;
  // During a transition, no refresh runs and the 401 goes back to the flow.
  if (!error.response || error.response->status != 401 || inTransition_) co_return std::nullopt;
  // A replay that meets 401 again is not refreshed again: the fresh token was refused,
  // and another round would only loop.
  if (error.request.isReplay) co_return std::nullopt;
  const std::optional<QString> code = bodyText(error.response->body, "code");
  if (code == QStringLiteral("family_revoked")) {
    co_await wipeAndNotify(QStringLiteral("family_revoked"));
    co_return std::nullopt;
  }
  if (code && *code != QStringLiteral("token_expired")) co_return std::nullopt;

  // All 401s that arrive during one refresh share its outcome; on success, each replays its own
  // request.
  switch (co_await refreshes_.join([this] { return refresh(); })) {
    case RefreshOutcome::success: {
      HttpResult replayed = co_await replay(error.request);
      if (auto* response = std::get_if<HttpResponse>(&replayed)) co_return std::move(*response);
      error = std::get<HttpError>(std::move(replayed));
      co_return std::nullopt;
    }
    case RefreshOutcome::rejected:
      co_await wipeAndNotify(QStringLiteral("refresh_rejected"));
      co_return std::nullopt;
    // With no refresh token stored, the store is cleared, but neither callback runs.
    case RefreshOutcome::noSession:
      (void)co_await store_->clear();
      co_return std::nullopt;
    // A store failure or a superseded refresh keeps the session, and the 401 goes back.
    case RefreshOutcome::persistFailed:
      co_return std::nullopt;
  }
  co_return std::nullopt;
}

async::Task<RefreshOutcome> ApiClient::refresh() {
  // Taken before any await, so changes made during the reads and the request are detected.
  const qint64 generation = generation_;
  auto refreshToken = co_await store_->readRefresh();
  // A failed read is persistFailed, not noSession, so a store error never clears the session.
  if (!refreshToken) co_return RefreshOutcome::persistFailed;
  if (!refreshToken->has_value()) co_return RefreshOutcome::noSession;
  auto storedFingerprint = co_await store_->readFingerprint();
  QString fingerprint = storedFingerprint && storedFingerprint->has_value() ? **storedFingerprint
                                                                            : fingerprint_->compute();

  HttpResult result = co_await postRefresh(baseUrl_, **refreshToken, fingerprint);

  // Computed after the request returns: a 4xx counts as a rejection only when no transition began
  // or ran meanwhile.
  const bool sameEpoch = !inTransition_ && generation == generation_;
  if (auto* failure = std::get_if<HttpError>(&result)) {
    const int status = failure->response ? failure->response->status : 0;
    if (status >= 400 && status <= 499 && sameEpoch) co_return RefreshOutcome::rejected;
    co_return RefreshOutcome::persistFailed;
  }
  const HttpResponse& response = std::get<HttpResponse>(result);
  // An empty success body is treated as rejected even when a transition ran meanwhile.
  if (std::holds_alternative<std::monostate>(response.body)) co_return RefreshOutcome::rejected;
  // A sign-in or sign-out ran meanwhile: these tokens belong to the session it replaced.
  if (inTransition_ || generation != generation_) co_return RefreshOutcome::persistFailed;

  auto text = [&response](const char* name) { return bodyText(response.body, name); };
  const auto accessToken = text("access_token");
  // Only the access token is required; the other fields go to the store as they came, possibly
  // empty.
  if (!accessToken) co_return RefreshOutcome::persistFailed;
  storage::SessionStore::TokenUpdate update;
  update.refreshToken = text("refresh_token");
  update.currentAccessKeyId = text("current_access_key_id");
  update.telegramUserId = text("telegram_user_id");
  Status stored = co_await store_->updateTokens(*accessToken, update);
  co_return stored ? RefreshOutcome::success : RefreshOutcome::persistFailed;
}

async::Task<HttpResult> ApiClient::replay(HttpRequest request) {
  request.isReplay = true;
  // Re-read here, so the replay carries the refreshed token, not the one that got the 401.
  setBearer(request, co_await store_->readToken());
  co_return co_await http_.send(std::move(request));
}

async::Task<void> ApiClient::wipeAndNotify(QString reason) {
  // onWiped runs before the store is cleared and onSessionLost after it, so the reason is reported
  // while the session still exists.
  try {
    if (callbacks_.onWiped) callbacks_.onWiped(reason);
  } catch (...) {
    // The report is best effort; the wipe must happen regardless.
  }
  (void)co_await store_->clear();
  try {
    if (callbacks_.onSessionLost) co_await callbacks_.onSessionLost();
  } catch (...) {
    // A failed sign-out leaves the store wiped, which is what matters here.
  }
}

}  // namespace qor::api
