// Sends a diagnostics report when something goes wrong: any part of the client hands
// over a kind and a detail text and carries on. The report is assembled and uploaded
// in the background, at most one at a time (a report that arrives meanwhile is lost),
// and the same error is sent at most once per 30 seconds. Every text is scrubbed of
// secrets and of the user's identity before it leaves. Nothing here throws or makes the
// caller wait.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/api/me_api.h"
#include "core/api/server_clock.h"
#include "core/diagnostics/diagnostic_kind.h"
#include "core/diagnostics/diagnostics_api.h"
#include "core/diagnostics/diagnostics_report.h"
#include "core/diagnostics/diagnostics_vpn_context.h"
#include "core/netlog/network_log.h"
#include "core/diagnostics/path_scrubber.h"
#include "core/storage/session_store.h"
#include "error.h"

namespace qor::client {

// Where a report's fields come from. Each may be missing; its fields are then absent.
struct DiagnosticsSources {
  std::shared_ptr<storage::SessionStore> sessionStore;
  std::shared_ptr<api::MeApi> meApi;  // the gateway, from GET /me/profile/ready
  std::shared_ptr<api::ServerClock> serverClock;
  std::shared_ptr<DiagnosticsVpnContext> vpn;
  // The agent's own log, newest lines last (AgentClient::agentLogTail).
  std::function<Result<QStringList>(int lines)> agentLogTail;
  NetworkLog* log = &NetworkLog::instance();
  PathScrubContext paths = PathScrubContext::fromEnvironment();
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

class DiagnosticsReporter : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRepeatAfter{30};
  static constexpr int kMessageLimit = 1000;
  static constexpr int kStackLimit = 8000;
  static constexpr int kLogEntries = 60;
  static constexpr int kLogLineLimit = 500;
  static constexpr int kAgentLines = 60;
  static constexpr int kEngineLines = 80;

  DiagnosticsReporter(DiagnosticsSources sources, std::shared_ptr<DiagnosticsApi> api);

  // Fire and forget.
  void report(DiagnosticKind kind, const QString& detail, const std::optional<QString>& stack = std::nullopt);
  // For callers that name the kind (the providers' reportDiagnostic option); an unknown
  // name is dropped.
  void reportByName(const QString& kindName, const QString& detail);

  bool busy() const { return busy_; }

  // The document for these details, as it would be sent now.
  async::Task<DiagnosticsReport> assemble(DiagnosticKind kind, QString detail, std::optional<QString> stack);

 Q_SIGNALS:
  // A report left (or failed to); `delivered` is the upload's outcome. For tests and logs.
  void finished(bool delivered);

 private:
  async::Task<void> send(DiagnosticKind kind, QString detail, std::optional<QString> stack);
  // The secret patterns, then the stored tokens (whatever their shape), then paths.
  QString scrub(const QString& text, const QStringList& storedSecrets) const;

  DiagnosticsSources sources_;
  std::shared_ptr<DiagnosticsApi> api_;
  bool busy_ = false;
  QHash<QString, QDateTime> lastSent_;  // by dedupe key; never pruned
};

// "{wire kind}|{detail}" with white space runs folded, trimmed and cut to 40 characters.
QString diagnosticDedupeKey(DiagnosticKind kind, const QString& detail);

}  // namespace qor::client
