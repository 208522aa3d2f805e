/*
 * Writes one network-log line per request, answer and failure under the interceptor's channel,
 * through the client line formatters.
 */
#include "core/api/network_log_interceptor.h"

namespace qor::api {

// Only the presence of "Authorization" is logged, never its value.
async::Task<void> NetworkLogInterceptor::onRequest(HttpRequest& request) {
  log_.info(channel_, client::httpRequestLine(QString::fromLatin1(request.method), request.url,
                                              !request.header("Authorization").isEmpty()));
  co_return;
}

async::Task<void> NetworkLogInterceptor::onResponse(const HttpResponse& response) {
  log_.info(channel_, client::httpResponseLine(response.status, QString::fromLatin1(response.request.method),
                                               response.request.url, response.body));
  co_return;
}

async::Task<std::optional<HttpResponse>> NetworkLogInterceptor::onError(HttpError& error) {
  client::HttpFailure failure;
  failure.kind = error.kind;
  failure.error = error.message;
  // Status and body are filled only when the failure carries a response, so a time-out logs just
  // its kind and message.
  if (error.response) {
    failure.status = error.response->status;
    failure.body = error.response->body;
  }
  log_.error(channel_, client::httpFailureLine(QString::fromLatin1(error.request.method), error.request.url, failure));
  // It offers no response of its own, leaving the failure as it was.
  co_return std::nullopt;
}

}  // namespace qor::api
