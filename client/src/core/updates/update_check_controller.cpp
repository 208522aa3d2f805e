#include "core/updates/update_check_controller.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>

#include "core/async/signal.h"
#include "core/diagnostics/network_log_lines.h"
#include "core/client_version.h"
#include "core/updates/update_endpoints.h"
#include "core/updates/version_compare.h"

namespace qor::updates {
namespace {

using namespace std::chrono_literals;

QString ownVersion() {
  return QString::fromLatin1(client::kClientVersion.data(), static_cast<qsizetype>(client::kClientVersion.size()));
}

// One signal for "something happened to the reply" (bytes arrived, head arrived, or it
// finished), so the reading loop has a single thing to await.
class ReplyPulse : public QObject {
  Q_OBJECT
 public:
  explicit ReplyPulse(QNetworkReply* reply) {
    connect(reply, &QNetworkReply::readyRead, this, &ReplyPulse::pulse);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyPulse::pulse);
    connect(reply, &QNetworkReply::finished, this, &ReplyPulse::pulse);
  }
 Q_SIGNALS:
  void pulse();
};

struct ReplyCloser {
  void operator()(QNetworkReply* reply) const {
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
};

}  // namespace

UpdateCheckController::UpdateCheckController(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      http_(api::HttpClientOptions{options_.apiBaseUrl,
                                   api::Timeouts{options_.connectTimeout, std::nullopt, options_.receiveTimeout}}) {
  if (options_.clientVersion.isEmpty()) options_.clientVersion = ownVersion();
  if (!options_.pollWait) options_.pollWait = realWait();
  if (!options_.reconnectWait) options_.reconnectWait = realWait();
}

UpdateCheckController::~UpdateCheckController() {
  dispose();
  tasks_.reset();
}

void UpdateCheckController::start() {
  if (started_ || disposed_) return;
  started_ = true;
  async::spawn(tasks_.get(), _pollOnce());
  async::spawn(tasks_.get(), _connectSse());
  pollTimer_ = std::make_unique<QObject>();
  async::spawn(pollTimer_.get(), _pollTimer());
}

async::Task<Status> UpdateCheckController::checkOnce() { co_return co_await _poll(); }

void UpdateCheckController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  pollTimer_.reset();
  reconnectTimer_.reset();
  // Ends the polls in flight and the open stream.
  cancel_->cancel();
}

async::Task<void> UpdateCheckController::_pollTimer() {
  for (;;) {
    co_await options_.pollWait(options_.pollInterval);
    if (disposed_) co_return;
    async::spawn(tasks_.get(), _pollOnce());
  }
}

async::Task<void> UpdateCheckController::_pollOnce() {
  // The app shows nothing for a failed poll: the available update stays as it was.
  (void)co_await _poll();
}

async::Task<Status> UpdateCheckController::_poll() {
  if (disposed_) co_return Error("the check was stopped");
  api::HttpRequest request;
  request.path = latestUpdatePath();
  request.cancelToken = cancel_;
  api::HttpResult result = co_await http_.send(std::move(request));
  if (disposed_) co_return Error("the check was stopped");
  // Only a 200 with a JSON object is an announcement; other answers (no release yet),
  // server errors and transport failures change nothing.
  if (const auto* failure = std::get_if<api::HttpError>(&result)) {
    if (!failure->response) {
      co_return Error(QStringLiteral("the service could not be reached (%1%2)")
                          .arg(client::httpFailureKindName(failure->kind),
                               failure->message.isEmpty() ? QString() : QStringLiteral(": ") + failure->message)
                          .toStdString());
    }
    if (failure->response->status == 404 &&
        api::bodyText(failure->response->body, "error") == QLatin1String(kNoReleaseError)) {
      co_return Status{};
    }
    co_return Error(QStringLiteral("the service answered HTTP %1").arg(failure->response->status).toStdString());
  }
  const auto& response = std::get<api::HttpResponse>(result);
  if (response.status != 200) {
    co_return Error(QStringLiteral("the service answered HTTP %1").arg(response.status).toStdString());
  }
  if (std::holds_alternative<std::monostate>(response.body)) co_return Error("the service's answer was empty");
  const auto* body = std::get_if<QJsonValue>(&response.body);
  if (body == nullptr) co_return Error("the service's answer is not JSON");
  if (!body->isObject()) co_return Error("the service's answer is not a JSON object");
  co_return _applyManifest(body->toObject());
}

async::Task<void> UpdateCheckController::_connectSse() {
  if (disposed_) co_return;
  api::HttpRequest target;
  target.path = updateStreamPath();
  QNetworkRequest wire(http_.resolve(target));
  wire.setRawHeader("Accept", "text/event-stream");
  wire.setRawHeader("Cache-Control", "no-cache");
  wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  std::unique_ptr<QNetworkReply, ReplyCloser> reply(streamNetwork_.get(wire));
  ReplyPulse pulse(reply.get());

  // Until the answer's head arrives the connect time-out applies; after it, none: the
  // stream is quiet between releases apart from heartbeats.
  QTimer connectLimit;
  connectLimit.setSingleShot(true);
  QObject::connect(&connectLimit, &QTimer::timeout, reply.get(), [r = reply.get()] { r->abort(); });
  connectLimit.start(options_.connectTimeout);
  QObject::connect(cancel_.get(), &api::CancelToken::cancelled, reply.get(), [r = reply.get()] { r->abort(); });

  EventStreamParser parser;
  bool answered = false;
  for (;;) {
    if (disposed_) co_return;
    if (!answered) {
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (status.isValid()) {
        // Only a 200 counts as a good connection: an error page must not reset the
        // back-off, or a failing server would be asked every 3 s forever.
        if (status.toInt() != 200) break;
        answered = true;
        connectLimit.stop();
        reconnectDelay_ = kFirstReconnectDelay;
        Q_EMIT streamConnected();
      }
    }
    if (answered) {
      const QByteArray bytes = reply->readAll();
      auto frames = parser.feed(bytes);
      if (!frames) break;  // malformed stream: drop it and connect afresh
      for (const EventStreamFrame& frame : *frames) {
        if (disposed_) co_return;
        _handleFrame(frame);
      }
    }
    if (reply->isFinished()) break;
    if (!co_await async::nextSignal(&pulse, &ReplyPulse::pulse)) break;
  }
  if (disposed_) co_return;
  Q_EMIT streamLost();
  _scheduleReconnect();
}

void UpdateCheckController::_scheduleReconnect() {
  if (disposed_) return;
  const std::chrono::milliseconds delay = reconnectDelay_;
  reconnectDelay_ = delay < 1500ms ? kFirstReconnectDelay : std::min(delay * 2, kMaxReconnectDelay);
  reconnectTimer_ = std::make_unique<QObject>();  // replaces (cancels) a pending one
  async::spawn(reconnectTimer_.get(), _reconnectAfter(delay));
}

async::Task<void> UpdateCheckController::_reconnectAfter(std::chrono::milliseconds delay) {
  co_await options_.reconnectWait(delay);
  if (disposed_) co_return;
  // The new stream runs on the controller itself: the timer that started it may be
  // replaced by the stream's own next reconnect.
  async::spawn(tasks_.get(), _connectSse());
}

void UpdateCheckController::_handleFrame(const EventStreamFrame& frame) {
  if (frame.event && *frame.event == QLatin1String("heartbeat")) return;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(frame.data.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return;
  applyManifest(doc.object());
}

void UpdateCheckController::applyManifest(const QJsonObject& json) { (void)_applyManifest(json); }

Status UpdateCheckController::_applyManifest(const QJsonObject& json) {
  if (disposed_) return Error("the check was stopped");
  Result<LatestUpdate> parsed = parseLatestUpdate(json);
  if (!parsed) return std::move(parsed).error();
  LatestUpdate update = std::move(parsed).value();
  if (announcedVersion_ && _isNewer(*announcedVersion_, update.version)) return {};
  if (_isNewer(update.version, options_.clientVersion)) {
    announcedVersion_ = update.version;
    setState(UpdateAvailable{std::move(update)});
  } else {
    setState(std::nullopt);
  }
  return {};
}

void UpdateCheckController::setState(std::optional<UpdateAvailable> state) {
  if (state == state_) return;
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

}  // namespace qor::updates

#include "update_check_controller.moc"
