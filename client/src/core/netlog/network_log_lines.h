// The three lines an HTTP client writes to the network log for each exchange: the
// request, the response and the failure. Pure functions, so the wording is fixed in one
// place and tested with plain values; the HTTP layer calls them from its hooks.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <variant>

namespace qor::client {

// A response body as the HTTP layer holds it: none, text, raw bytes or decoded JSON.
using HttpBody = std::variant<std::monostate, QString, QByteArray, QJsonValue>;

// How an HTTP exchange failed; its name is what the failure line prints after "type=".
enum class HttpFailureKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,
  cancel,
  connectionError,
  unknown,
};
QString httpFailureKindName(HttpFailureKind kind);

// "→ {method} {url} auth=yes|no"
QString httpRequestLine(const QString& method, const QUrl& url, bool hasAuthorization);

// "← {status} {method} {url} ({size} bytes)"; size as bodySize.
QString httpResponseLine(int status, const QString& method, const QUrl& url, const HttpBody& body);

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::unknown;
  std::optional<int> status;  // set when a response arrived
  QString error;              // the failure's own text, may be empty
  HttpBody body;              // the response body, if any
};

// "✗ {method} {url} type={kind}[ status={status}][ err={error}][ body={body}]", the body
// cut to 300 characters with "…" appended when longer.
QString httpFailureLine(const QString& method, const QUrl& url, const HttpFailure& failure);

// 0 for no body, characters for text, bytes for raw bytes, characters of the compact
// JSON text for a decoded body.
qsizetype bodySize(const HttpBody& body);
// The body as text; empty for no body.
QString bodyText(const HttpBody& body);

}  // namespace qor::client
