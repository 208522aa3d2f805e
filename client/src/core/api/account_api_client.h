// The account-plane API client: like ApiClient, but with the account token. A rejected
// account refresh or a revoked family drops only the account plane; the device session
// stays, so the VPN keeps working while the account is signed out.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

#include "core/api/api_client.h"

namespace qor::api {

class AccountApiClient {
 public:
  AccountApiClient(std::shared_ptr<storage::SessionStore> store, std::shared_ptr<DeviceFingerprint> fingerprint,
                   std::function<async::Task<void>()> onAccountDropped, QUrl baseUrl,
                   client::NetworkLog& log = client::NetworkLog::instance());
  AccountApiClient(const AccountApiClient&) = delete;
  AccountApiClient& operator=(const AccountApiClient&) = delete;

  HttpClient& http() { return http_; }

 private:
  class Hooks;
  friend class Hooks;

  async::Task<void> decorate(HttpRequest& request);
  async::Task<std::optional<HttpResponse>> handleUnauthorized(HttpError& error);
  async::Task<bool> refresh();
  async::Task<HttpResult> replay(HttpRequest request);
  async::Task<void> dropAccount();

  std::shared_ptr<storage::SessionStore> store_;
  std::shared_ptr<DeviceFingerprint> fingerprint_;
  std::function<async::Task<void>()> onAccountDropped_;
  QUrl baseUrl_;
  HttpClient http_;
  async::SingleFlight<bool> refreshes_;
};

}  // namespace qor::api
