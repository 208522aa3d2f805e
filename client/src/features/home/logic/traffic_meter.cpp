/*
 * Keeps the previous sample so that each new one yields rates from the change in the engine's
 * totals over the elapsed time. The first sample after a start or a drop only sets the totals.
 */
#include "features/home/logic/traffic_meter.h"

#include <cmath>

namespace qor::home {

namespace {

qint64 rate(qint64 total, qint64 previousTotal, qint64 elapsedMs) {
  // For example, 500000 bytes more over 2000 ms is 250000 B/s. A negative change after a counter
  // reset is clamped to 0.
  const double perSecond = static_cast<double>(total - previousTotal) * 1000.0 / static_cast<double>(elapsedMs);
  return qMax<qint64>(0, std::llround(perSecond));
}

}  // namespace

bool TrafficMeter::addSample(const health::ClashConnections& totals, qint64 atMs) {
  const TrafficFigures before = figures_;
  if (!previous_) {
    figures_.downloadTotal = totals.downloadTotal;
    figures_.uploadTotal = totals.uploadTotal;
  } else if (const qint64 elapsed = atMs - previous_->atMs; elapsed > 0) {
    figures_.downloadRate = rate(totals.downloadTotal, previous_->totals.downloadTotal, elapsed);
    figures_.uploadRate = rate(totals.uploadTotal, previous_->totals.uploadTotal, elapsed);
    figures_.downloadTotal = totals.downloadTotal;
    figures_.uploadTotal = totals.uploadTotal;
  }
  previous_ = Sample{totals, atMs};
  // Comparing with the snapshot lets the caller skip work when nothing visible changed.
  return figures_ != before;
}

}  // namespace qor::home
