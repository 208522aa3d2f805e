#include "core/signin/telegram_launcher.h"

#include <QtCore/QUrlQuery>

#include "core/platform/url_opener.h"

namespace qor::signin {

bool DesktopUrlOpener::canOpen(const QUrl& url) {
  return client::platform::canOpenScheme(url.scheme().toStdString());
}

bool DesktopUrlOpener::open(const QUrl& url) {
  return client::platform::openExternalUrl(url.toString(QUrl::FullyEncoded).toStdString());
}

std::optional<QUrl> telegramAppLink(const QUrl& link) {
  if (link.scheme().compare(QLatin1String("tg"), Qt::CaseInsensitive) == 0) return std::nullopt;
  const QString host = link.host().toLower();
  if (host != QLatin1String("t.me") && host != QLatin1String("telegram.me") && host != QLatin1String("telegram.dog")) {
    return std::nullopt;
  }
  const QStringList segments = link.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.size() != 1) return std::nullopt;

  QUrlQuery query;
  query.addQueryItem(QStringLiteral("domain"), segments.front());
  for (const auto& [name, value] : QUrlQuery(link).queryItems(QUrl::FullyDecoded)) query.addQueryItem(name, value);
  QUrl app;
  app.setScheme(QStringLiteral("tg"));
  app.setHost(QStringLiteral("resolve"));
  app.setQuery(query);
  return app;
}

bool launchTelegram(UrlOpener& opener, const QString& link) {
  const QUrl url(link);
  // The app form is used only when an application claims the tg scheme and accepts the link;
  // otherwise the original link is opened.
  if (auto app = telegramAppLink(url); app && opener.canOpen(*app) && opener.open(*app)) return true;
  return opener.open(url);
}

}  // namespace qor::signin
