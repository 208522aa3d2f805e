// How long names take to resolve through the tunnel: four sites fetched cold, then the
// first once more with its name already resolved. The difference between the first
// figure and the warm one is the cost of a DNS lookup through the tunnel; the line goes
// into the switch trace. Never fails: a fetch that does not complete shows as "x".
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <optional>

#include "core/async/task.h"

namespace qor::health {

class DnsTimingProbe {
 public:
  static constexpr std::chrono::milliseconds kStepTimeout{8000};

  DnsTimingProbe();  // the sites of healthEndpoints()
  explicit DnsTimingProbe(QList<QUrl> sites);

  // "{host}={ms}" per site and "{host}·warm={ms}" for the repeat, joined by spaces.
  async::Task<QString> measure() const;

 private:
  QList<QUrl> sites_;
};

// One figure of the summary: the milliseconds, or "x" for a failed fetch.
QString dnsTimingFigure(const QString& label, std::optional<int> ms);

}  // namespace qor::health
