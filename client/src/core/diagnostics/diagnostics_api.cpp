#include "core/diagnostics/diagnostics_api.h"

#include <variant>

namespace qor::client {

DiagnosticsApi::DiagnosticsApi(QUrl baseUrl, std::shared_ptr<storage::SessionStore> store,
                               std::shared_ptr<api::DeviceFingerprint> fingerprint)
    : baseUrl_(std::move(baseUrl)), store_(std::move(store)), fingerprint_(std::move(fingerprint)) {}

api::Timeouts DiagnosticsApi::timeouts() {
  using std::chrono::milliseconds;
  return {milliseconds(5000), milliseconds(8000), milliseconds(8000)};
}

async::Task<bool> DiagnosticsApi::send(DiagnosticsReport report) {
  try {
    api::HttpRequest request;
    request.method = "POST";
    request.url = baseUrl_;
    QString base = request.url.path();
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    request.url.setPath(base + QStringLiteral("/me/diagnostics"));
    request.encodedBody = report.toJson();
    if (store_) {
      auto token = co_await store_->readToken();
      if (token.ok() && token.value() && !token.value()->isEmpty()) {
        api::setHeader(request.headers, "Authorization", "Bearer " + token.value()->toUtf8());
      }
    }
    if (fingerprint_) {
      const QString fingerprint = fingerprint_->compute();
      if (!fingerprint.isEmpty()) api::setHeader(request.headers, "X-Device-Fingerprint", fingerprint.toUtf8());
    }
    // One client per upload: reports are rare, and nothing is kept between them.
    QNetworkAccessManager network;
    api::HttpResult result = co_await api::exchange(network, std::move(request), timeouts());
    co_return std::holds_alternative<api::HttpResponse>(result);
  } catch (...) {
    co_return false;
  }
}

}  // namespace qor::client
