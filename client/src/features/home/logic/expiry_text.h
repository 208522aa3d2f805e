// How the home screen words an expiry: the current key's card and the expired panel.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

#include "core/access/access_binding.h"

namespace qor::home {

// The current-key card's label: "истёк", "истекает менее часа", "осталось {h}ч",
// "осталось {d}д" below 30 days, else "до DD.MM.YYYY" (the expiry's own calendar date).
QString currentKeyExpiryLabel(const QDateTime& validUntil, const QDateTime& now);

// The current-key card shows only for an active binding that knows both its code and
// its expiry; then this is the code, else nothing.
struct CurrentKeyCard {
  QString code;
  QDateTime validUntil;
};
std::optional<CurrentKeyCard> currentKeyCardFor(const access::AccessBinding& binding);

// The expired panel's time, in Moscow time (UTC+3 all year): "5 мар 09:07, MSK".
QString moscowExpiryText(const QDateTime& expiry);

}  // namespace qor::home
