// The values the client's HTTP layer passes around: a request as the API facades
// describe it, the response, the classified failure, and the hook interface that API
// clients and the network log plug into.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "core/async/task.h"
#include "core/netlog/network_log_lines.h"

namespace qor::api {

using client::HttpBody;
using client::HttpFailureKind;
using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Case-insensitive lookup; empty when absent.
QByteArray findHeader(const RawHeaders& headers, const QByteArray& name);
// Replaces every header of that name (case-insensitive) with one value.
void setHeader(RawHeaders& headers, const QByteArray& name, const QByteArray& value);

// Cancels the requests that carry it. Cancelled requests fail with the kind `cancel`.
class CancelToken : public QObject {
  Q_OBJECT
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }
 Q_SIGNALS:
  void cancelled();

 private:
  bool cancelled_ = false;
};

// A text field of a JSON object body; nothing for another body or another type.
std::optional<QString> bodyText(const HttpBody& body, const char* name);

struct HttpRequest {
  QByteArray method = "GET";
  QString path;  // below the base URL, e.g. "/me/profile"
  QUrlQuery query;
  std::optional<QJsonValue> body;  // sent as JSON
  // A body already encoded, sent as is in place of `body`: for a JSON object whose keys
  // must keep their order on the wire, which QJsonObject does not.
  std::optional<QByteArray> encodedBody;
  RawHeaders headers;
  QByteArray contentType = "application/json";
  // Per-request time-outs; the client's own apply when absent.
  std::optional<std::chrono::milliseconds> sendTimeout;
  std::optional<std::chrono::milliseconds> receiveTimeout;
  std::shared_ptr<CancelToken> cancelToken;
  // Set on a request re-sent after a token refresh, so a second 401 is not refreshed again.
  bool isReplay = false;
  QUrl url;  // filled in by the client from the base URL, path and query

  QByteArray header(const QByteArray& name) const { return findHeader(headers, name); }
};

struct HttpResponse {
  int status = 0;
  RawHeaders headers;
  QByteArray raw;
  HttpBody body;  // decoded JSON when the body parses, else text; none when empty
  HttpRequest request;

  QByteArray header(const QByteArray& name) const { return findHeader(headers, name); }
};

struct HttpError {
  HttpFailureKind kind = HttpFailureKind::unknown;
  std::optional<HttpResponse> response;  // set for badResponse
  QString message;
  HttpRequest request;
};

using HttpResult = std::variant<HttpResponse, HttpError>;

// Hooks an HTTP client runs for each exchange, in registration order.
class HttpInterceptor {
 public:
  virtual ~HttpInterceptor() = default;
  // May change the request before it is sent.
  virtual async::Task<void> onRequest(HttpRequest& request);
  virtual async::Task<void> onResponse(const HttpResponse& response);
  // May replace `error` for the hooks after it, or end the chain by answering with a
  // response that the caller then receives instead of the failure.
  virtual async::Task<std::optional<HttpResponse>> onError(HttpError& error);
};

}  // namespace qor::api
