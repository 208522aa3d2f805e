/*
 * Turns the base URL and a request's path and query into a full URL, adds the JSON Accept header,
 * and runs the registered interceptors around `exchange`. Request hooks run in order, then either
 * the response hooks or the error hooks until one answers with a response. Per-request send and
 * receive time-outs override the client's, while the connect time-out comes only from the client
 * options.
 */
#include "core/api/http_client.h"

namespace qor::api {

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {}

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
  interceptors_.push_back(std::move(interceptor));
}

QUrl HttpClient::resolve(const HttpRequest& request) const {
  QUrl url = options_.baseUrl;
  QString base = url.path();
  // Chopping the trailing slash avoids a double slash: base path "/v1/" with request path
  // "/me/profile" gives "/v1/me/profile".
  if (base.endsWith('/')) base.chop(1);
  url.setPath(base + request.path);
  url.setQuery(request.query);
  return url;
}

async::Task<HttpResult> HttpClient::send(HttpRequest request) {
  // Hooks may be added later on; this exchange uses the ones present now.
  const auto hooks = interceptors_;
  request.url = resolve(request);
  setHeader(request.headers, "Accept", "application/json");
  for (const auto& hook : hooks) co_await hook->onRequest(request);
  request.url = resolve(request);  // a hook may have changed the path or query

  Timeouts timeouts = options_.timeouts;
  if (request.sendTimeout) timeouts.send = request.sendTimeout;
  if (request.receiveTimeout) timeouts.receive = request.receiveTimeout;
  HttpResult result = co_await exchange(*network_, request, timeouts);

  if (auto* response = std::get_if<HttpResponse>(&result)) {
    for (const auto& hook : hooks) co_await hook->onResponse(*response);
    co_return result;
  }
  // Every error hook gets the same `error` object, so a change made by one is what the next sees;
  // hooks after the first one that answers are not run.
  HttpError error = std::get<HttpError>(std::move(result));
  for (const auto& hook : hooks) {
    if (auto answer = co_await hook->onError(error)) co_return std::move(*answer);
  }
  co_return error;
}

async::Task<HttpResult> HttpClient::get(const QString& path, const QUrlQuery& query) {
  HttpRequest request;
  request.path = path;
  request.query = query;
  co_return co_await send(std::move(request));
}

async::Task<HttpResult> HttpClient::post(const QString& path, const QJsonValue& body) {
  HttpRequest request;
  request.method = "POST";
  request.path = path;
  request.body = body;
  co_return co_await send(std::move(request));
}

}  // namespace qor::api
