// Uploads one diagnostics report: POST "/me/diagnostics" on a client of its own, so a
// report about a broken API client or a failed refresh does not go through the very
// machinery it reports on (no token refresh, no network-log line of its own).
#pragma once

#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>

#include <memory>

#include "core/api/device_fingerprint.h"
#include "core/api/http_exchange.h"
#include "core/async/task.h"
#include "core/diagnostics/diagnostics_report.h"
#include "core/storage/session_store.h"

namespace qor::client {

class DiagnosticsApi {
 public:
  DiagnosticsApi(QUrl baseUrl, std::shared_ptr<storage::SessionStore> store,
                 std::shared_ptr<api::DeviceFingerprint> fingerprint);
  virtual ~DiagnosticsApi() = default;

  // True for a 2xx answer; every failure is false.
  virtual async::Task<bool> send(DiagnosticsReport report);

  // 5 s to connect, 8 s to send, 8 s to receive.
  static api::Timeouts timeouts();

 private:
  QUrl baseUrl_;
  std::shared_ptr<storage::SessionStore> store_;
  std::shared_ptr<api::DeviceFingerprint> fingerprint_;
};

}  // namespace qor::client
