#include "core/health/health_endpoints.h"

#include <QtCore/QStringList>

namespace qor::health {

HealthEndpoints HealthEndpoints::defaults() {
  HealthEndpoints e;
  e.pingTargets = {QUrl(QStringLiteral("https://cp.cloudflare.com/generate_204")),
                   QUrl(QStringLiteral("https://www.google.com/generate_204"))};
  e.dnsTimingSites = {QUrl(QStringLiteral("https://example.com/")), QUrl(QStringLiteral("https://www.kernel.org/")),
                      QUrl(QStringLiteral("https://www.python.org/")), QUrl(QStringLiteral("https://www.debian.org/"))};
  return e;
}

QList<QUrl> parseUrlList(const QString& text) {
  QList<QUrl> out;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    QUrl url(part.trimmed(), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
        !url.host().isEmpty()) {
      out.append(url);
    }
  }
  return out;
}

HealthEndpoints healthEndpoints() {
  HealthEndpoints e = HealthEndpoints::defaults();
  if (auto targets = parseUrlList(qEnvironmentVariable(kPingTargetsEnv)); !targets.isEmpty()) {
    e.pingTargets = targets;
  }
  if (auto sites = parseUrlList(qEnvironmentVariable(kDnsTimingSitesEnv)); !sites.isEmpty()) {
    e.dnsTimingSites = sites;
  }
  return e;
}

}  // namespace qor::health
