/*
 * Drives the metrics card's figures from injected sources. A 1 s timer redraws the session clock
 * from connectedSince, a 1.5 s timer polls the traffic totals into the meter, and the ping cell
 * follows the shared ping controller's stateChanged. The timers first run from start(); before
 * that, setActive only records the flag. Each refresh emits its signal only when what it shows
 * actually changed.
 */
#include "features/home/logic/connection_metrics.h"

#include <utility>

namespace qor::home {

namespace {

qint64 steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ConnectionMetricsModel::ConnectionMetricsModel(MetricsSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  // When no clocks are supplied, these defaults are used; the steady clock keeps the sample gaps
  // correct even if the wall clock is set back.
  if (!sources_.monotonicMs) sources_.monotonicMs = steadyMs;
  if (!sources_.now) sources_.now = [] { return QDateTime::currentDateTime(); };
  clockTimer_.setInterval(kClockPeriod);
  trafficTimer_.setInterval(kTrafficPeriod);
  connect(&clockTimer_, &QTimer::timeout, this, &ConnectionMetricsModel::refreshSession);
  connect(&trafficTimer_, &QTimer::timeout, this, &ConnectionMetricsModel::pollTraffic);
  if (sources_.ping) {
    connect(sources_.ping.data(), &health::PingController::stateChanged, this, &ConnectionMetricsModel::refreshPing);
  }
  refreshPing();
}

void ConnectionMetricsModel::setConnectedSince(const QDateTime& since) {
  if (since == since_) return;
  const bool reconnected = since_.isValid();
  since_ = since;
  // Only a replaced valid time counts as a reconnection. That drops the meter's previous sample,
  // so no rate is computed across two connections.
  if (reconnected) meter_.dropPreviousSample();
  Q_EMIT connectedSinceChanged();
  refreshSession();
}

void ConnectionMetricsModel::setEndpoint(std::optional<vpn::ClashApiEndpoint> endpoint) {
  if (endpoint == endpoint_) return;
  endpoint_ = std::move(endpoint);
  Q_EMIT endpointChanged();
}

void ConnectionMetricsModel::start() {
  if (started_) return;
  started_ = true;
  refreshSession();
  // Started while inactive, the card sets only its clock text; polling and timers begin on a later
  // setActive(true).
  if (!active_) return;
  pollTraffic();
  // The ping starts on the next turn of the event loop, after the card is on screen.
  QTimer::singleShot(0, this, &ConnectionMetricsModel::measurePing);
  runTimers();
}

void ConnectionMetricsModel::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  Q_EMIT activeChanged();
  if (!started_) return;
  if (!active_) {
    clockTimer_.stop();
    trafficTimer_.stop();
    return;
  }
  // On reactivation the clock and traffic refresh at once instead of waiting a full period for the
  // first tick.
  refreshSession();
  pollTraffic();
  runTimers();
}

void ConnectionMetricsModel::runTimers() {
  clockTimer_.start();
  trafficTimer_.start();
}

void ConnectionMetricsModel::measurePing() {
  if (!sources_.ping || std::holds_alternative<health::PingRunning>(sources_.ping->state())) return;
  // The measurement belongs to the app's ping, so it ends even when this card goes.
  async::spawn(sources_.ping.data(), sources_.ping->run());
}

void ConnectionMetricsModel::refreshSession() {
  // Example: since 10:00:00 and now 10:01:05 give 65 seconds to format. With no valid start time,
  // elapsed is 0.
  const qint64 elapsed = since_.isValid() ? since_.secsTo(sources_.now()) : 0;
  QString text = formatSessionClock(elapsed);
  if (text == session_) return;
  session_ = std::move(text);
  Q_EMIT sessionChanged();
}

void ConnectionMetricsModel::refreshPing() {
  // Without a controller, the cell shows as an idle ping.
  PingCell cell = sources_.ping ? pingCellFor(sources_.ping->state()) : pingCellFor(health::PingIdle{});
  if (cell == pingCell_) return;
  pingCell_ = std::move(cell);
  Q_EMIT pingChanged();
}

void ConnectionMetricsModel::pollTraffic() {
  // When a fetch outlasts the 1.5 s period, ticks are skipped instead of overlapping reads.
  if (inFlight_) return;
  inFlight_ = true;
  async::spawn(this, readTraffic());
}

async::Task<void> ConnectionMetricsModel::readTraffic() {
  std::optional<health::ClashConnections> totals;
  // Without an endpoint or a fetcher, no fetch runs and totals stay empty.
  if (endpoint_ && sources_.fetchTotals) totals = co_await sources_.fetchTotals(*endpoint_);
  // Without a sample the figures stay as they were.
  if (totals && meter_.addSample(*totals, sources_.monotonicMs())) Q_EMIT trafficChanged();
  // This is cleared on every path so the next tick can poll again.
  inFlight_ = false;
}

}  // namespace qor::home
