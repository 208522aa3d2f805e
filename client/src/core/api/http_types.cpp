/*
 * Implements the HTTP value helpers: case-insensitive header lookup and replacement, a text reader
 * for JSON object bodies, the one-shot cancel token, and hook defaults that change nothing.
 */
#include "core/api/http_types.h"

#include <QtCore/QJsonObject>

namespace qor::api {

QByteArray findHeader(const RawHeaders& headers, const QByteArray& name) {
  for (const auto& [key, value] : headers) {
    // When a name appears more than once, the first match in list order is returned.
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

void setHeader(RawHeaders& headers, const QByteArray& name, const QByteArray& value) {
  headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
  headers.append({name, value});
}

std::optional<QString> bodyText(const HttpBody& body, const char* name) {
  const auto* json = std::get_if<QJsonValue>(&body);
  if (json == nullptr || !json->isObject()) return std::nullopt;
  const QJsonValue value = json->toObject().value(QLatin1String(name));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

void CancelToken::cancel() {
  // Later calls emit nothing, so listeners get at most one `cancelled` signal per token.
  if (cancelled_) return;
  cancelled_ = true;
  Q_EMIT cancelled();
}

async::Task<void> HttpInterceptor::onRequest(HttpRequest&) { co_return; }
async::Task<void> HttpInterceptor::onResponse(const HttpResponse&) { co_return; }
async::Task<std::optional<HttpResponse>> HttpInterceptor::onError(HttpError&) { co_return std::nullopt; }

}  // namespace qor::api
