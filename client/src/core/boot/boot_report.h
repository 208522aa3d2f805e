// The short report a start that went wrong sends to the service: the boot trace, and
// for a fatal start the error and its stack. It goes on a plain HTTP client (no bearer
// token, no refresh): the session may be what broke. Each kind is sent at most once per
// process, and nothing about sending it can fail the start.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

#include "core/api/device_fingerprint.h"
#include "core/async/task.h"
#include "core/boot/boot_scrubber.h"

namespace qor::boot {

struct BootReportContent {
  QString kind;  // "failed-steps", "fatal", "no-first-frame"
  QStringList trace;
  std::optional<QString> error;
  std::optional<QString> stack;
};

class BootReport {
 public:
  static constexpr int kMaxMessage = 1000;
  static constexpr int kMaxStack = 8000;

  BootReport(QUrl apiBaseUrl, std::shared_ptr<api::DeviceFingerprint> fingerprint,
             EnvReader env = processEnvironment());

  // The JSON body: "error_kind" "crash", the scrubbed "message" and "stack", the trace
  // as "plume_log", "app_version", "platform" and "client_ts_unix".
  static QJsonObject body(const BootReportContent& content, const QDateTime& now, const EnvReader& env);

  // Posts the report to "/me/diagnostics" unless this kind went already. The fingerprint
  // is the one already computed in this process, else (when `mayComputeFingerprint`)
  // computed now; an unstable one is left out.
  async::Task<void> ship(BootReportContent content, bool mayComputeFingerprint = true);

 private:
  QUrl baseUrl_;
  std::shared_ptr<api::DeviceFingerprint> fingerprint_;
  EnvReader env_;
  QSet<QString> sent_;
};

}  // namespace qor::boot
