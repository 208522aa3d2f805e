// The HTTP client every API facade owns: one base URL, a JSON content type, per-client
// time-outs, and hooks that run in registration order around each exchange.
#pragma once

#include <QtNetwork/QNetworkAccessManager>

#include <memory>
#include <vector>

#include "core/api/http_exchange.h"
#include "core/api/http_types.h"

namespace qor::api {

struct HttpClientOptions {
  QUrl baseUrl;
  Timeouts timeouts;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);

  void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);

  // Runs the request hooks, sends, then the response hooks on a 2xx answer or the error
  // hooks on a failure (a non-2xx answer is a `badResponse` failure).
  async::Task<HttpResult> send(HttpRequest request);

  async::Task<HttpResult> get(const QString& path, const QUrlQuery& query = {});
  async::Task<HttpResult> post(const QString& path, const QJsonValue& body);

  const HttpClientOptions& options() const { return options_; }
  QUrl resolve(const HttpRequest& request) const;

 private:
  HttpClientOptions options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::vector<std::shared_ptr<HttpInterceptor>> interceptors_;
};

}  // namespace qor::api
