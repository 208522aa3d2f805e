#include "core/api/env.h"

#include <QtCore/QUrl>

namespace qor::api::Env {

QString telegramBotLink(const QString& payload) {
  // The payload is a query value: percent-encode it so "&" or "#" cannot change the link.
  return QStringLiteral("https://t.me/%1?start=%2")
      .arg(QLatin1String(kTelegramBot), QString::fromLatin1(QUrl::toPercentEncoding(payload)));
}

QString telegramBotBuyUrl() { return telegramBotLink(QStringLiteral("buy")); }

}  // namespace qor::api::Env
