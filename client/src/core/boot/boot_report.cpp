/*
 * Builds and sends boot diagnostics reports. body() turns a BootReportContent into the JSON
 * payload with scrubbed, length-capped text. ship() posts it once per kind over a plain HTTP
 * client with six-second timeouts and swallows any exception.
 */
#include "core/boot/boot_report.h"

#include <QtCore/QJsonArray>

#include "core/api/http_client.h"
#include "core/client_version.h"
#include "core/platform/release_platform.h"

namespace qor::boot {
using namespace std::chrono_literals;

BootReport::BootReport(QUrl apiBaseUrl, std::shared_ptr<api::DeviceFingerprint> fingerprint, EnvReader env)
    : baseUrl_(std::move(apiBaseUrl)), fingerprint_(std::move(fingerprint)), env_(std::move(env)) {}

QJsonObject BootReport::body(const BootReportContent& content, const QDateTime& now, const EnvReader& env) {
  // Example: kind "fatal" with error "x" gives "boot failed [fatal]: x"; with no error it gives
  // "boot [fatal]".
  QString message = content.error
                        ? QStringLiteral("boot failed [%1]: %2").arg(content.kind, *content.error)
                        : QStringLiteral("boot [%1]").arg(content.kind);
  QJsonObject out{{"error_kind", "crash"},
                  {"message", scrubBootText(message, env).left(kMaxMessage)},
                  {"plume_log", QJsonArray::fromStringList(content.trace)},
                  {"app_version", QString::fromUtf8(client::kClientVersion.data(),
                                                    static_cast<qsizetype>(client::kClientVersion.size()))},
                  {"platform", QString::fromLatin1(client::platform::releasePlatform().data(),
                                                   static_cast<qsizetype>(client::platform::releasePlatform().size()))},
                  {"client_ts_unix", now.toSecsSinceEpoch()}};
  if (content.stack) out.insert("stack", scrubBootText(*content.stack, env).left(kMaxStack));
  return out;
}

async::Task<void> BootReport::ship(BootReportContent content, bool mayComputeFingerprint) {
  // The kind is recorded before sending, so a report that fails or is still in flight is never
  // retried under the same kind.
  if (sent_.contains(content.kind)) co_return;
  sent_.insert(content.kind);
  try {
    // A fingerprint already computed in this process comes first; computing one is skipped when
    // the caller forbids it, and an empty result leaves the header out.
    std::optional<QString> fingerprint = fingerprint_ ? fingerprint_->cachedStable() : std::nullopt;
    if (!fingerprint && fingerprint_ && mayComputeFingerprint) {
      if (auto computed = fingerprint_->computeForAuth()) fingerprint = *computed;
    }
    api::HttpClient http(api::HttpClientOptions{baseUrl_, api::Timeouts{6000ms, 6000ms, 6000ms}});
    api::HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/me/diagnostics");
    request.body = body(content, QDateTime::currentDateTime(), env_);
    if (fingerprint) api::setHeader(request.headers, "X-Device-Fingerprint", fingerprint->toUtf8());
    (void)co_await http.send(std::move(request));
  } catch (...) {
    // A report is a courtesy to support; the start goes on whatever happens to it.
  }
}

}  // namespace qor::boot
