// Learns about new releases in two ways at once: it asks for the latest release at start
// and every 30 minutes, and it keeps the release stream open, on which the service pushes
// each release as soon as it is published. A release newer than this client becomes the
// available update; an older one arriving late (a slow poll after a stream event) never
// replaces a newer announcement.
//
// Failures never reach the user: a failed poll, a bad manifest or a lost stream leaves
// the available update as it was. The stream is reopened forever, after 3 s, then 6, 12,
// 24, 48 and 60 s at most between failures; a stream that answers starts again at 3 s.
//
// Lives on the event loop; destroying it (or dispose()) cancels every request, the open
// stream and both timers.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>

#include <chrono>
#include <memory>
#include <optional>

#include "core/api/http_client.h"
#include "core/async/task.h"
#include "core/updates/event_stream_parser.h"
#include "core/updates/latest_update.h"
#include "core/updates/update_waits.h"

namespace qor::updates {

// A release newer than the running client.
struct UpdateAvailable {
  LatestUpdate update;
  friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};

class UpdateCheckController : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kFirstReconnectDelay{3000};
  static constexpr std::chrono::milliseconds kMaxReconnectDelay{60000};

  struct Options {
    QUrl apiBaseUrl;         // the API base address (api::apiBaseUrl() in the app)
    QString clientVersion;   // empty: the build's own version
    std::chrono::milliseconds pollInterval{1800 * 1000};
    WaitFunction pollWait;       // the periodic poll timer; empty: real time
    WaitFunction reconnectWait;  // the stream's reconnect timer; empty: real time
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds receiveTimeout{8000};  // polls only: the stream has none
  };

  explicit UpdateCheckController(Options options, QObject* parent = nullptr);
  ~UpdateCheckController() override;

  // Polls once, opens the release stream and starts the periodic poll. Once only.
  void start();
  // Polls once and returns when the answer has been applied (for one-shot checks). Fails
  // with the reason when the service could not be asked or its answer could not be used,
  // so a one-shot check can tell "nothing newer" from "could not ask"; the state then
  // stays as it was. The service's "no_release" answer (404) is an answer: none announced.
  async::Task<Status> checkOnce();
  // Cancels everything; the state keeps its last value.
  void dispose();

  const std::optional<UpdateAvailable>& state() const { return state_; }
  // The delay the next reconnect will wait.
  std::chrono::milliseconds reconnectDelay() const { return reconnectDelay_; }

  // Applies one manifest as if it had been announced (the poll and the stream use it).
  void applyManifest(const QJsonObject& json);

 Q_SIGNALS:
  void stateChanged();
  // The release stream answered and is being read.
  void streamConnected();
  // The release stream ended, failed or could not be opened.
  void streamLost();

 private:
  async::Task<void> _pollOnce();
  async::Task<Status> _poll();
  Status _applyManifest(const QJsonObject& json);
  async::Task<void> _connectSse();
  async::Task<void> _pollTimer();
  async::Task<void> _reconnectAfter(std::chrono::milliseconds delay);
  void _scheduleReconnect();
  void _handleFrame(const EventStreamFrame& frame);
  void setState(std::optional<UpdateAvailable> state);

  Options options_;
  api::HttpClient http_;
  QNetworkAccessManager streamNetwork_;
  std::shared_ptr<api::CancelToken> cancel_ = std::make_shared<api::CancelToken>();
  // Owns the polls and the stream; reset first on destruction, while the network
  // objects those tasks use still exist.
  std::unique_ptr<QObject> tasks_ = std::make_unique<QObject>();
  std::unique_ptr<QObject> pollTimer_;       // owns the periodic poll; reset cancels it
  std::unique_ptr<QObject> reconnectTimer_;  // owns the pending reconnect
  std::chrono::milliseconds reconnectDelay_ = kFirstReconnectDelay;
  bool started_ = false;
  bool disposed_ = false;
  std::optional<QString> announcedVersion_;
  std::optional<UpdateAvailable> state_;
};

}  // namespace qor::updates
