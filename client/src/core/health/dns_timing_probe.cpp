#include "core/health/dns_timing_probe.h"

#include <QtCore/QStringList>

#include "core/health/health_endpoints.h"
#include "core/health/probe_client.h"

namespace qor::health {
namespace {

// A fresh client per fetch, so the repeat shares no connection with the cold fetch and
// differs from it only by the resolved name.
async::Task<std::optional<int>> fetchOnce(QUrl site) {
  try {
    ProbeClient client(DnsTimingProbe::kStepTimeout);
    co_return co_await client.timedGet(std::move(site));
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

QString dnsTimingFigure(const QString& label, std::optional<int> ms) {
  return label + QLatin1Char('=') + (ms ? QString::number(*ms) : QStringLiteral("x"));
}

DnsTimingProbe::DnsTimingProbe() : DnsTimingProbe(healthEndpoints().dnsTimingSites) {}

DnsTimingProbe::DnsTimingProbe(QList<QUrl> sites) : sites_(std::move(sites)) {}

async::Task<QString> DnsTimingProbe::measure() const {
  QStringList parts;
  for (const QUrl& site : sites_) parts.append(dnsTimingFigure(site.host(), co_await fetchOnce(site)));
  if (!sites_.isEmpty()) {
    const QUrl& first = sites_.first();
    parts.append(dnsTimingFigure(first.host() + QStringLiteral("·warm"), co_await fetchOnce(first)));
  }
  co_return parts.join(QLatin1Char(' '));
}

}  // namespace qor::health
