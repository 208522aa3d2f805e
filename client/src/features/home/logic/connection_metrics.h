// The live figures of the connection metrics card: the session clock, the ping and the
// traffic read from the engine's statistics endpoint. It exists only while the card
// does (the card shows only while connected), so nothing polls without it; while it is
// not active (the window is hidden) its timers stand still too.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include "core/async/task.h"
#include "core/health/clash_client.h"
#include "core/health/ping_controller.h"
#include "core/vpn/clash_endpoint.h"
#include "features/home/logic/metrics_text.h"
#include "features/home/logic/traffic_meter.h"

namespace qor::home {

struct MetricsSources {
  // The totals the endpoint reports; nothing on any failure.
  std::function<async::Task<std::optional<health::ClashConnections>>(vpn::ClashApiEndpoint)> fetchTotals;
  // The app's on-demand ping; it outlives the card. May be absent (no ping cell updates).
  QPointer<health::PingController> ping;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  // For the time between two samples: a clock that the user cannot set back.
  std::function<qint64()> monotonicMs;
};

class ConnectionMetricsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString session READ session NOTIFY sessionChanged)
  Q_PROPERTY(QString ping READ ping NOTIFY pingChanged)
  Q_PROPERTY(QString pingColour READ pingColour NOTIFY pingChanged)
  Q_PROPERTY(bool pingTappable READ pingTappable NOTIFY pingChanged)
  Q_PROPERTY(bool hasEndpoint READ hasEndpoint NOTIFY endpointChanged)
  Q_PROPERTY(QString downloadRate READ downloadRate NOTIFY trafficChanged)
  Q_PROPERTY(QString uploadRate READ uploadRate NOTIFY trafficChanged)
  Q_PROPERTY(QString totals READ totals NOTIFY trafficChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QDateTime connectedSince READ connectedSince WRITE setConnectedSince NOTIFY connectedSinceChanged)

 public:
  static constexpr std::chrono::milliseconds kClockPeriod{1000};
  static constexpr std::chrono::milliseconds kTrafficPeriod{1500};

  explicit ConnectionMetricsModel(MetricsSources sources, QObject* parent = nullptr);

  // The connection's start (VpnConnected's time). A different one is a new connection:
  // the clock restarts and the next traffic sample starts over.
  void setConnectedSince(const QDateTime& since);
  QDateTime connectedSince() const { return since_; }
  // The current connection's statistics endpoint; without one only ping and clock show.
  void setEndpoint(std::optional<vpn::ClashApiEndpoint> endpoint);
  // After the card's first frame: one traffic poll and one ping now, then the timers.
  Q_INVOKABLE void start();
  // The ping cell's tap: measures again unless a measurement is running.
  Q_INVOKABLE void measurePing();

  QString session() const { return session_; }
  QString ping() const { return pingCell_.text; }
  QString pingColour() const { return colourRoleName(pingCell_.colour); }
  bool pingTappable() const { return pingCell_.tappable; }
  bool hasEndpoint() const { return endpoint_.has_value(); }
  QString downloadRate() const { return formatRate(meter_.figures().downloadRate); }
  QString uploadRate() const { return formatRate(meter_.figures().uploadRate); }
  QString totals() const { return totalsLine(meter_.figures().downloadTotal, meter_.figures().uploadTotal); }
  const TrafficFigures& figures() const { return meter_.figures(); }
  bool active() const { return active_; }
  void setActive(bool active);

 Q_SIGNALS:
  void sessionChanged();
  void pingChanged();
  void endpointChanged();
  void trafficChanged();
  void activeChanged();
  void connectedSinceChanged();

 private:
  void refreshSession();
  void refreshPing();
  void pollTraffic();
  async::Task<void> readTraffic();
  void runTimers();

  MetricsSources sources_;
  QDateTime since_;
  std::optional<vpn::ClashApiEndpoint> endpoint_;
  TrafficMeter meter_;
  QString session_;
  PingCell pingCell_;
  bool started_ = false;
  bool active_ = true;
  bool inFlight_ = false;
  QTimer clockTimer_;
  QTimer trafficTimer_;
};

}  // namespace qor::home
