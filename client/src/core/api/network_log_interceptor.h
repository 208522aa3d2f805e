// The hook through which every HTTP client writes its requests, answers and failures to
// the network log under its own channel ("me-api", "account-api", ...).
#pragma once

#include "core/api/http_types.h"
#include "core/netlog/network_log.h"

namespace qor::api {

class NetworkLogInterceptor final : public HttpInterceptor {
 public:
  explicit NetworkLogInterceptor(QString channel, client::NetworkLog& log = client::NetworkLog::instance())
      : channel_(std::move(channel)), log_(log) {}

  async::Task<void> onRequest(HttpRequest& request) override;
  async::Task<void> onResponse(const HttpResponse& response) override;
  async::Task<std::optional<HttpResponse>> onError(HttpError& error) override;

 private:
  QString channel_;
  client::NetworkLog& log_;
};

}  // namespace qor::api
