#include "core/health/probe_client.h"

#include <QtCore/QElapsedTimer>

#include <variant>

#include "core/api/http_exchange.h"

namespace qor::health {

ProbeClient::ProbeClient(std::chrono::milliseconds stepTimeout)
    : network_(std::make_unique<QNetworkAccessManager>()), stepTimeout_(stepTimeout) {
  // A redirect would time a second server, not the one asked.
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ProbeClient::~ProbeClient() {
  // Drop the kept-alive connections now rather than when the manager gets round to it.
  network_->clearConnectionCache();
}

async::Task<std::optional<int>> ProbeClient::timedGet(QUrl url) {
  api::HttpRequest request;
  request.url = std::move(url);
  // A compressed answer would add decoding time to the round trip.
  request.headers.append({QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity")});
  const api::Timeouts timeouts{stepTimeout_, stepTimeout_, stepTimeout_};
  QElapsedTimer stopwatch;
  stopwatch.start();
  api::HttpResult result = co_await api::exchange(*network_, std::move(request), timeouts);
  const int elapsed = static_cast<int>(stopwatch.elapsed());
  if (std::holds_alternative<api::HttpResponse>(result)) co_return elapsed;
  // A non-2xx status is still a complete answer: the path through the tunnel works.
  if (std::get<api::HttpError>(result).response) co_return elapsed;
  co_return std::nullopt;
}

}  // namespace qor::health
