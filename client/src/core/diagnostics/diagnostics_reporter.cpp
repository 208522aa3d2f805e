#include "core/diagnostics/diagnostics_reporter.h"

#include <QtCore/QRegularExpression>

#include "core/client_version.h"
#include "core/diagnostics/secret_scrubber.h"
#include "core/platform/release_platform.h"

namespace qor::client {

QString diagnosticDedupeKey(DiagnosticKind kind, const QString& detail) {
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  QString normalised = detail;
  normalised.replace(whitespace, QStringLiteral(" "));
  return diagnosticWireKind(kind) + QLatin1Char('|') + normalised.trimmed().left(40);
}

DiagnosticsReporter::DiagnosticsReporter(DiagnosticsSources sources, std::shared_ptr<DiagnosticsApi> api)
    : sources_(std::move(sources)), api_(std::move(api)) {}

void DiagnosticsReporter::report(DiagnosticKind kind, const QString& detail, const std::optional<QString>& stack) {
  try {
    // One at a time: a burst of failures is usually one failure seen from several sides.
    if (busy_) return;
    const QString key = diagnosticDedupeKey(kind, detail);
    const QDateTime now = sources_.now();
    const auto last = lastSent_.constFind(key);
    if (last != lastSent_.constEnd() && last->msecsTo(now) < std::chrono::milliseconds(kRepeatAfter).count()) return;
    lastSent_.insert(key, now);
    async::spawn(this, send(kind, detail, stack));
  } catch (...) {
    // A report must never become the caller's failure.
  }
}

void DiagnosticsReporter::reportByName(const QString& kindName, const QString& detail) {
  if (auto kind = diagnosticKindFromName(kindName)) report(*kind, detail);
}

async::Task<void> DiagnosticsReporter::send(DiagnosticKind kind, QString detail, std::optional<QString> stack) {
  busy_ = true;
  bool delivered = false;
  try {
    DiagnosticsReport document = co_await assemble(kind, std::move(detail), std::move(stack));
    if (api_) delivered = co_await api_->send(std::move(document));
  } catch (...) {
    delivered = false;
  }
  busy_ = false;
  Q_EMIT finished(delivered);
}

QString DiagnosticsReporter::scrub(const QString& text, const QStringList& storedSecrets) const {
  return scrubPaths(scrubSecrets(scrubKnownSecrets(text, storedSecrets)), sources_.paths);
}

async::Task<DiagnosticsReport> DiagnosticsReporter::assemble(DiagnosticKind kind, QString detail,
                                                             std::optional<QString> stack) {
  DiagnosticsReport r;
  // The stored tokens are read first: besides the session fields they give the exact
  // values to take out of every text, which catches a token of any shape.
  QStringList stored;
  if (const auto store = sources_.sessionStore) {
    auto token = co_await store->readToken();
    if (token.ok()) {
      r.sessionHasToken = token.value().has_value() && !token.value()->isEmpty();
      if (token.value()) {
        r.sessionLen = static_cast<int>(token.value()->size());
        stored.append(*token.value());
      }
    }
    using Read = async::Task<Result<std::optional<QString>>> (storage::SessionStore::*)();
    const Read others[] = {&storage::SessionStore::readRefresh, &storage::SessionStore::readAccountToken,
                           &storage::SessionStore::readAccountRefresh};
    for (Read read : others) {
      auto value = co_await (store.get()->*read)();
      if (value.ok() && value.value()) stored.append(*value.value());
    }
  }
  const auto scrub = [&](const QString& text) { return this->scrub(text, stored); };
  r.appVersion = QString::fromUtf8(kClientVersion.data(), static_cast<qsizetype>(kClientVersion.size()));
  const auto platform = platform::releasePlatform();
  r.platform = QString::fromUtf8(platform.data(), static_cast<qsizetype>(platform.size()));
  r.errorKind = diagnosticWireKind(kind);
  r.message = scrub(detail.left(kMessageLimit));
  if (stack) r.stack = scrub(stack->left(kStackLimit));

  // Each source on its own: one that fails leaves its fields out, never the report.
  const auto vpn = sources_.vpn;
  if (vpn) {
    r.vpnBackend = vpn->backendName();
    r.connectState = vpn->connectStateName();
    r.transport = vpn->transportName();
  }
  if (const auto me = sources_.meApi) {
    try {
      auto ready = co_await me->getProfileReady();
      if (const auto* answer = std::get_if<api::ProfileReady>(&ready)) {
        r.gatewayName = answer->gatewayName;
        r.gatewayRole = answer->gatewayRole;
      }
    } catch (...) {
    }
  }
  if (sources_.serverClock) {
    if (const auto skew = sources_.serverClock->lastSkew()) r.clockSkewMs = skew->count();
  }
  if (sources_.log) {
    const auto entries = sources_.log->entries();
    for (qsizetype i = std::max<qsizetype>(0, entries.size() - kLogEntries); i < entries.size(); ++i) {
      r.plumeLog.append(scrub(entries[i].formatted().left(kLogLineLimit)));
    }
  }
  if (sources_.agentLogTail) {
    // The agent may be writing its log meanwhile; a half-written last line goes as is.
    if (auto lines = sources_.agentLogTail(kAgentLines); lines.ok()) r.agentLogTail = scrub(lines->join(QLatin1Char('\n')));
  }
  if (vpn) {
    try {
      const QStringList lines = co_await vpn->singboxLogTail(kEngineLines);
      const QStringList newest = lines.mid(std::max<qsizetype>(0, lines.size() - kEngineLines));
      r.singboxLogTail = scrub(newest.join(QLatin1Char('\n')));
    } catch (...) {
    }
  }
  r.clientTsUnix = sources_.now().toSecsSinceEpoch();
  co_return r;
}

}  // namespace qor::client
