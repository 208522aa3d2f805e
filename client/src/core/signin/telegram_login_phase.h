// The Telegram sign-in's state as the sign-in sheet watches it.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>
#include <variant>

#include "core/api/me_models.h"

namespace qor::signin {

struct TgLoginIdle {};
struct TgLoginPreparing {};
struct TgLoginAwaiting {
  QString loginToken;
  QString shortCode;
  QString formattedShortCode;
  QString qrPayload;
  QString botLink;
  qint64 secondsSinceStart = 0;
  QDateTime expiresAt;
};
struct TgLoginPolling {
  QString formattedShortCode;
  QString qrPayload;
  qint64 secondsSinceStart = 0;
};
struct TgLoginEnrolling {};
struct TgLoginActivating {
  qint64 secondsSinceWaitBegan = 0;
  std::optional<api::ProfileReady> lastAnswer;  // none after a failed readiness call
};
struct TgLoginEnrolled {};
struct TgLoginFailure {
  QString reason;  // "network", "server", "cancelled", "expired", "consumed", "no_active_key", …
  bool retryable = true;
};

using TgLoginPhase = std::variant<TgLoginIdle, TgLoginPreparing, TgLoginAwaiting, TgLoginPolling, TgLoginEnrolling,
                                  TgLoginActivating, TgLoginEnrolled, TgLoginFailure>;

// "TgLoginAwaiting", …
QString tgLoginPhaseName(const TgLoginPhase& phase);
// {"phase": name, …what it carries}; the login token is left out, it signs the user in.
QJsonObject tgLoginPhaseJson(const TgLoginPhase& phase);

// What the Telegram tab shows for a failure's reason: its title and its text.
struct TgLoginFailureWords {
  QString title;
  QString text;
};
TgLoginFailureWords tgLoginFailureWords(const QString& reason);

}  // namespace qor::signin
