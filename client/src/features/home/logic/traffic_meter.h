// Turns the engine's running totals into what the metrics card shows: the totals from
// the first sample on, and per-direction rates from the second. The engine restarts its
// counters with every run, so a total smaller than the previous one is a reset, shown
// as a rate of 0 rather than a negative one.
#pragma once

#include <QtCore/QtGlobal>

#include <optional>

#include "core/health/clash_client.h"

namespace qor::home {

struct TrafficFigures {
  std::optional<qint64> downloadRate;  // bytes per second
  std::optional<qint64> uploadRate;
  std::optional<qint64> downloadTotal;  // bytes
  std::optional<qint64> uploadTotal;

  friend bool operator==(const TrafficFigures&, const TrafficFigures&) = default;
};

class TrafficMeter {
 public:
  // One sample taken at `atMs` (milliseconds on a clock that only moves forward); true
  // when the figures changed.
  bool addSample(const health::ClashConnections& totals, qint64 atMs);
  // A new connection: the next sample starts over, the figures stay until it comes.
  void dropPreviousSample() { previous_.reset(); }

  const TrafficFigures& figures() const { return figures_; }

 private:
  struct Sample {
    health::ClashConnections totals;
    qint64 atMs = 0;
  };

  TrafficFigures figures_;
  std::optional<Sample> previous_;
};

}  // namespace qor::home
