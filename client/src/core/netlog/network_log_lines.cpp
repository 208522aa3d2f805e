#include "core/netlog/network_log_lines.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace qor::client {

namespace {
constexpr qsizetype kBodyPreviewChars = 300;

QString jsonText(const QJsonValue& value) {
  if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isDouble()) return QString::number(value.toDouble());
  return QStringLiteral("null");
}

QString fullUrl(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }
}  // namespace

QString httpFailureKindName(HttpFailureKind kind) {
  switch (kind) {
    case HttpFailureKind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case HttpFailureKind::sendTimeout: return QStringLiteral("sendTimeout");
    case HttpFailureKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case HttpFailureKind::badCertificate: return QStringLiteral("badCertificate");
    case HttpFailureKind::badResponse: return QStringLiteral("badResponse");
    case HttpFailureKind::cancel: return QStringLiteral("cancel");
    case HttpFailureKind::connectionError: return QStringLiteral("connectionError");
    case HttpFailureKind::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

qsizetype bodySize(const HttpBody& body) {
  if (const auto* text = std::get_if<QString>(&body)) return text->size();
  if (const auto* bytes = std::get_if<QByteArray>(&body)) return bytes->size();
  if (const auto* json = std::get_if<QJsonValue>(&body)) return jsonText(*json).size();
  return 0;
}

QString bodyText(const HttpBody& body) {
  if (const auto* text = std::get_if<QString>(&body)) return *text;
  if (const auto* bytes = std::get_if<QByteArray>(&body)) return QString::fromUtf8(*bytes);
  if (const auto* json = std::get_if<QJsonValue>(&body)) return jsonText(*json);
  return {};
}

QString httpRequestLine(const QString& method, const QUrl& url, bool hasAuthorization) {
  return QStringLiteral("→ %1 %2 auth=%3")
      .arg(method, fullUrl(url), hasAuthorization ? QStringLiteral("yes") : QStringLiteral("no"));
}

QString httpResponseLine(int status, const QString& method, const QUrl& url, const HttpBody& body) {
  return QStringLiteral("← %1 %2 %3 (%4 bytes)")
      .arg(QString::number(status), method, fullUrl(url), QString::number(bodySize(body)));
}

QString httpFailureLine(const QString& method, const QUrl& url, const HttpFailure& failure) {
  QString line = QStringLiteral("✗ %1 %2 type=%3")
                     .arg(method, fullUrl(url), httpFailureKindName(failure.kind));
  if (failure.status) line += QStringLiteral(" status=%1").arg(*failure.status);
  if (!failure.error.isEmpty()) line += QStringLiteral(" err=") + failure.error;
  if (!std::holds_alternative<std::monostate>(failure.body)) {
    QString text = bodyText(failure.body);
    if (text.size() > kBodyPreviewChars) text = text.left(kBodyPreviewChars) + QStringLiteral("…");
    line += QStringLiteral(" body=") + text;
  }
  return line;
}

}  // namespace qor::client
