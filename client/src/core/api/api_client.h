// The device-plane API client: every request carries the stored session token and the
// device fingerprint; a 401 is cured by one shared token refresh and a replay of the
// request; a rejected refresh or a revoked token family wipes the session.
//
// Sign-in, redeem, upgrade and sign-out flows replace the stored session. They bracket
// their requests with beginAuthTransition/endAuthTransition so that a refresh that
// overlaps them neither runs nor writes the old session's tokens over the new ones.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

#include "core/api/device_fingerprint.h"
#include "core/api/http_client.h"
#include "core/api/server_clock.h"
#include "core/async/shared_outcome.h"
#include "core/netlog/network_log.h"
#include "core/storage/session_store.h"

namespace qor::api {

enum class RefreshOutcome { success, rejected, persistFailed, noSession };

struct ApiClientCallbacks {
  // Told why the session is being wiped ("family_revoked", "refresh_rejected").
  std::function<void(const QString& reason)> onWiped;
  // Runs after the wipe: the sign-out that returns the app to its signed-out state.
  std::function<async::Task<void>()> onSessionLost;
};

// Time-outs of the API clients: 5 s to connect, 10 s to send, 10 s to receive.
Timeouts apiTimeouts();

class ApiClient {
 public:
  ApiClient(std::shared_ptr<storage::SessionStore> store, std::shared_ptr<DeviceFingerprint> fingerprint,
            std::shared_ptr<ServerClock> clock, ApiClientCallbacks callbacks, QUrl baseUrl,
            client::NetworkLog& log = client::NetworkLog::instance());
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  HttpClient& http() { return http_; }

  void beginAuthTransition();
  void endAuthTransition() { inTransition_ = false; }
  bool inAuthTransition() const { return inTransition_; }
  qint64 authGeneration() const { return generation_; }

 private:
  class Hooks;
  friend class Hooks;

  async::Task<void> decorate(HttpRequest& request);
  async::Task<std::optional<HttpResponse>> handleUnauthorized(HttpError& error);
  async::Task<RefreshOutcome> refresh();
  async::Task<HttpResult> replay(HttpRequest request);
  async::Task<void> wipeAndNotify(QString reason);

  std::shared_ptr<storage::SessionStore> store_;
  std::shared_ptr<DeviceFingerprint> fingerprint_;
  std::shared_ptr<ServerClock> clock_;
  ApiClientCallbacks callbacks_;
  QUrl baseUrl_;
  HttpClient http_;
  async::SingleFlight<RefreshOutcome> refreshes_;
  bool inTransition_ = false;
  qint64 generation_ = 0;
};

// Holds an auth transition of `client` while it lives, so that every way out of a flow
// (a return, a failure, the flow's frame being destroyed) ends it.
class AuthTransitionScope {
 public:
  explicit AuthTransitionScope(ApiClient& client) : client_(client) { client_.beginAuthTransition(); }
  ~AuthTransitionScope() { client_.endAuthTransition(); }
  AuthTransitionScope(const AuthTransitionScope&) = delete;
  AuthTransitionScope& operator=(const AuthTransitionScope&) = delete;

 private:
  ApiClient& client_;
};

// Sets "Authorization: Bearer {token}" when a token is stored.
void setBearer(HttpRequest& request, const Result<std::optional<QString>>& token);
// POST /auth/refresh on a bare client (no hooks, so no bearer and no log line), with the
// refresh time-outs of 5 s to connect and 10 s to receive.
async::Task<HttpResult> postRefresh(const QUrl& baseUrl, const QString& refreshToken, const QString& fingerprint);
// The path, without query, of the request that failed.
bool isTokenEndpoint(const HttpRequest& request, bool includeMigration);

}  // namespace qor::api
