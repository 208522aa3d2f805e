/*
 * Sends one `HttpRequest` through QNetworkAccessManager and turns the reply into an `HttpResponse`
 * or a classified `HttpError`. `exchange` encodes the body, picks the Qt call for the verb and
 * attaches a `ReplyWatch`. The watch moves one single-shot timer through the connect, send and
 * receive phases and aborts the reply on a time-out or a cancel. Once the reply finishes, an abort
 * by the watch is reported first, then an HTTP status, then Qt's network error. The reply is held
 * by a `unique_ptr` whose deleter aborts it if unfinished and defers its deletion.
 */
#include "core/api/http_exchange.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>

#include "core/async/signal.h"

namespace qor::api {
namespace {

// Watches one reply: arms the time-out that fits its phase and aborts it when one
// fires or the request's cancel token is used, remembering why.
class ReplyWatch {
 public:
  // Every connection uses `timer_` as its context, so all of them are dropped when the watch goes
  // out of scope in `exchange` and cannot call into a destroyed watch.
  ReplyWatch(QNetworkReply* reply, const HttpRequest& request, const Timeouts& timeouts)
      : reply_(reply), timeouts_(timeouts) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { abort(phase_); });
    hasBody_ = request.body.has_value() || request.encodedBody.has_value();
    arm(HttpFailureKind::connectionTimeout, timeouts_.connect);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timer_, [this](qint64 sent, qint64) {
      // Only the first upload progress seen in the connect phase starts the send timer; later
      // progress leaves it running, so the send limit covers the whole body write rather than
      // resetting like the receive limit.
      if (sent > 0 && phase_ == HttpFailureKind::connectionTimeout && hasBody_) {
        arm(HttpFailureKind::sendTimeout, timeouts_.send);
      }
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &timer_, [this] { awaitAnswer(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer_, [this] { awaitAnswer(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &timer_, [this] { awaitAnswer(); });
    if (request.cancelToken) {
      QObject::connect(request.cancelToken.get(), &CancelToken::cancelled, &timer_,
                       [this] { abort(HttpFailureKind::cancel); });
    }
  }

  // Why the reply was aborted by us, if it was.
  std::optional<HttpFailureKind> abortedFor() const { return abortedFor_; }

 private:
  // The receive time-out is an idle limit: every sign of the answer restarts it.
  void awaitAnswer() { arm(HttpFailureKind::receiveTimeout, timeouts_.receive); }

  // A phase with no limit stops the timer, so a timer still running from an earlier phase cannot
  // fire in it.
  void arm(HttpFailureKind phase, std::optional<std::chrono::milliseconds> limit) {
    phase_ = phase;
    if (limit) {
      timer_.start(*limit);
    } else {
      timer_.stop();
    }
  }

  void abort(HttpFailureKind why) {
    // The first reason wins: a cancel after a time-out, or any abort once the reply has finished,
    // changes nothing.
    if (abortedFor_ || reply_->isFinished()) return;
    abortedFor_ = why;
    timer_.stop();
    // Aborting makes Qt finish the reply with OperationCanceledError, which wakes `exchange`; the
    // stored reason is what gets reported instead.
    reply_->abort();
  }

  QNetworkReply* reply_;
  Timeouts timeouts_;
  QTimer timer_;
  HttpFailureKind phase_ = HttpFailureKind::connectionTimeout;
  bool hasBody_ = false;
  std::optional<HttpFailureKind> abortedFor_;
};

struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    // Aborting first stops an unfinished transfer when `exchange` is left before the reply
    // finishes, for example when the coroutine is destroyed while waiting.
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
};

HttpFailureKind classifyNetworkError(QNetworkReply::NetworkError error) {
  switch (error) {
    // These cases run before the range check, because TimeoutError, OperationCanceledError and
    // SslHandshakeFailedError also lie in 1-99 but get their own kinds.
    case QNetworkReply::SslHandshakeFailedError: return HttpFailureKind::badCertificate;
    case QNetworkReply::OperationCanceledError: return HttpFailureKind::cancel;
    case QNetworkReply::TimeoutError: return HttpFailureKind::receiveTimeout;
    default: break;
  }
  // Qt numbers the connection-level failures 1-99 and the proxy ones 101-199.
  const int code = static_cast<int>(error);
  // Example: ConnectionRefusedError (1) and ProxyConnectionRefusedError (101) both map to
  // `connectionError`.
  if ((code >= 1 && code <= 99) || (code >= 101 && code <= 199)) return HttpFailureKind::connectionError;
  return HttpFailureKind::unknown;
}

// Only the kinds that the watch or the pre-send cancel check produce get a text here; every other
// kind gives an empty string.
QString timeoutText(HttpFailureKind kind) {
  switch (kind) {
    case HttpFailureKind::connectionTimeout: return QStringLiteral("connection took too long");
    case HttpFailureKind::sendTimeout: return QStringLiteral("sending the request took too long");
    case HttpFailureKind::receiveTimeout: return QStringLiteral("receiving the answer took too long");
    case HttpFailureKind::cancel: return QStringLiteral("the request was cancelled");
    default: return {};
  }
}

HttpResponse readResponse(QNetworkReply& reply, const HttpRequest& request, int status) {
  HttpResponse response;
  response.status = status;
  for (const auto& pair : reply.rawHeaderPairs()) response.headers.append({pair.first, pair.second});
  response.raw = reply.readAll();
  response.body = decodeBody(response.raw);
  response.request = request;
  return response;
}

// The plain verbs go through their own calls: Qt reports `requestSent`, which ends the
// connect phase, for those but not for custom verbs.
QNetworkReply* send(QNetworkAccessManager& network, const QNetworkRequest& wire, const QByteArray& method,
                    const QByteArray& payload) {
  if (method == "GET") return network.get(wire);
  if (method == "POST") return network.post(wire, payload);
  if (method == "PUT") return network.put(wire, payload);
  if (method == "DELETE") return network.deleteResource(wire);
  // Any other verb goes through `sendCustomRequest` together with the payload.
  return network.sendCustomRequest(wire, method, payload);
}

}  // namespace

HttpBody decodeBody(const QByteArray& raw) {
  // An empty body gives no value, which `MeApi::fetchObject` reports as a server error.
  if (raw.isEmpty()) return std::monostate{};
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
  if (error.error == QJsonParseError::NoError) {
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
  }
  // A body that does not parse as JSON, such as an HTML error page, is kept as UTF-8 text.
  return QString::fromUtf8(raw);
}

async::Task<HttpResult> exchange(QNetworkAccessManager& network, HttpRequest request, Timeouts timeouts) {
  // A token cancelled before sending gives a `cancel` failure without any network traffic.
  if (request.cancelToken && request.cancelToken->isCancelled()) {
    co_return HttpError{HttpFailureKind::cancel, std::nullopt, timeoutText(HttpFailureKind::cancel), request};
  }
  QNetworkRequest wire(request.url);
  for (const auto& [name, value] : request.headers) wire.setRawHeader(name, value);
  QByteArray payload;
  if (request.body) {
    wire.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    payload = request.body->isArray() ? QJsonDocument(request.body->toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(request.body->toObject()).toJson(QJsonDocument::Compact);
  }
  // When both bodies are set, `encodedBody` wins because it is applied second.
  if (request.encodedBody) {
    wire.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    payload = *request.encodedBody;
  }
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply(send(network, wire, request.method, payload));
  ReplyWatch watch(reply.get(), request, timeouts);
  // The wait happens only for an unfinished reply, so a reply that Qt finished at once does not
  // wait for a signal it has already sent.
  if (!reply->isFinished()) co_await async::nextSignal(reply.get(), &QNetworkReply::finished);

  // The watch's reason is checked before the status, because Qt reports every abort as a
  // cancellation, so a time-out would otherwise look like a `cancel`.
  if (auto why = watch.abortedFor()) co_return HttpError{*why, std::nullopt, timeoutText(*why), request};
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A status means the server answered: a non-2xx status, or a 2xx that Qt still flags as an
  // error, becomes `badResponse` carrying the response so callers can read the server's error
  // body.
  if (status.isValid()) {
    HttpResponse response = readResponse(*reply, request, status.toInt());
    if (response.status >= 200 && response.status < 300 && reply->error() == QNetworkReply::NoError) {
      co_return response;
    }
    co_return HttpError{HttpFailureKind::badResponse, std::move(response), QString(), request};
  }
  // With no status there was no HTTP answer, so Qt's error is classified and its own text is the
  // message.
  co_return HttpError{classifyNetworkError(reply->error()), std::nullopt, reply->errorString(), request};
}

}  // namespace qor::api
