// How the sign-in sheets word the Telegram sign-in and the activation wait: the failure
// bodies, the waiting and activating lines, and the short code as it is copied.
#pragma once

#include <QtCore/QString>

#include <optional>

#include "core/api/me_models.h"

namespace qor::sheets {

struct TgFailureText {
  QString title;
  QString text;
};

// The body of a failed sign-in by the controller's reason; unknown reasons read as a
// generic failure.
TgFailureText tgFailureText(const QString& reason);

// "Ждём подтверждения · {s}s".
QString tgWaitingLine(qint64 secondsSinceStart);
// The hint that the bot should have answered by now, from the first tick at 60 s on;
// empty before.
QString tgLateNote(qint64 secondsSinceStart);
// "Активируем доступ… {s}s", or with the gateway once a readiness answer is known.
QString tgActivatingLine(qint64 seconds, const std::optional<api::ProfileReady>& lastAnswer);

// The enter-key tab's line while the device is being activated: the hint, " · " and
// the whole seconds with "s".
QString activationHint(qint64 seconds, const std::optional<api::ProfileReady>& lastAnswer);

// The short code as the bot takes it: without the dashes it is shown with.
QString copyableShortCode(const QString& formatted);

}  // namespace qor::sheets
