/*
 * Decides which catalogue entries the home key list shows and turns each into a row: the title,
 * the subtitle countdown, whether the key can connect, what a tap does and which trailing control
 * appears. Rows capture one moment, so countdowns and the expired state are only as fresh as the
 * last rebuild.
 */
#include "features/home/logic/key_rows.h"

#include <variant>

namespace qor::home {

namespace {

constexpr qint64 kHourSeconds = 3600;
constexpr qint64 kDaySeconds = 24 * kHourSeconds;

// A present but empty code counts as no code. Such a key gets the id-based title and cannot
// connect.
bool hasCode(const access::KeyCatalogEntry& entry) { return entry.code.has_value() && !entry.code->isEmpty(); }

}  // namespace

bool isBoundElsewhere(const access::KeyCatalogEntry& entry) {
  // The current key, a key without server data and a key with no bound device all stay listed.
  // Only a known binding to another device hides a key.
  if (entry.isCurrent || !entry.serverKey.has_value() || !entry.serverKey->boundDevice.has_value()) return false;
  return !entry.serverKey->boundDevice->isCurrentDevice;
}

QList<access::KeyCatalogEntry> homeKeyEntries(const access::KeyCatalogState& catalog) {
  const QList<access::KeyCatalogEntry>* entries = nullptr;
  // Only the loaded and local-only states carry entries; any other state lists nothing.
  if (const auto* loaded = std::get_if<access::KeyCatalogLoaded>(&catalog)) entries = &loaded->entries;
  if (const auto* local = std::get_if<access::KeyCatalogLocalOnly>(&catalog)) entries = &local->entries;
  QList<access::KeyCatalogEntry> listed;
  if (entries == nullptr) return listed;
  for (const access::KeyCatalogEntry& entry : *entries) {
    if (!isBoundElsewhere(entry)) listed.append(entry);
  }
  return listed;
}

QString keyRowTapName(KeyRowTap tap) {
  switch (tap) {
    case KeyRowTap::none: return QStringLiteral("none");
    case KeyRowTap::activate: return QStringLiteral("activate");
    case KeyRowTap::renew: return QStringLiteral("renew");
  }
  return QStringLiteral("none");
}

QString keyRowTrailingName(KeyRowTrailing trailing) {
  switch (trailing) {
    case KeyRowTrailing::none: return QStringLiteral("none");
    case KeyRowTrailing::spinner: return QStringLiteral("spinner");
    case KeyRowTrailing::connect: return QStringLiteral("connect");
    case KeyRowTrailing::renew: return QStringLiteral("renew");
    case KeyRowTrailing::revoked: return QStringLiteral("revoked");
  }
  return QStringLiteral("none");
}

QString planLabel(const QString& plan) {
  if (plan == QLatin1String("monthly")) return QStringLiteral("Месяц");
  if (plan == QLatin1String("yearly")) return QStringLiteral("Год");
  if (plan == QLatin1String("package")) return QStringLiteral("Пакет");
  // An unknown plan passes through unchanged, an empty one included.
  return plan;
}

QString keyRowSubtitle(const access::KeyCatalogEntry& entry, const QDateTime& now) {
  const QString label = planLabel(entry.plan);
  // A revoked key shows no countdown even when it has an expiry.
  if (entry.status == QLatin1String("revoked")) return label + QStringLiteral(" · отозван");
  if (!entry.validUntil.has_value()) return label;
  const qint64 left = now.secsTo(*entry.validUntil);
  const qint64 days = left / kDaySeconds;  // truncated toward zero, also when the key is gone
  QString tail;
  if (left < 0) {
    // Example: gone 36 hours ago, left is -129600 and days is -1, giving "истёк 1д назад". Gone
    // less than a day ago, days truncates to 0.
    tail = QStringLiteral("истёк %1д назад").arg(-days);
  } else if (days == 0 && left < kHourSeconds) {
    tail = QStringLiteral("менее часа");
  } else if (days == 0) {
    tail = QStringLiteral("осталось %1ч").arg(left / kHourSeconds);
  } else {
    tail = QStringLiteral("осталось %1д").arg(days);
  }
  return label + QStringLiteral(" · ") + tail;
}

KeyRowView keyRowFor(const access::KeyCatalogEntry& entry, bool activatingThis, bool busy, const QDateTime& now) {
  const bool revoked = entry.status == QLatin1String("revoked");
  // A revoked key never counts as expired, so it gets the revoked mark rather than renewal.
  const bool expired = !revoked && entry.isExpired(now);
  KeyRowView row;
  row.accessKeyId = entry.accessKeyId;
  // Connecting needs status "active", a non-empty code, no expiry yet and no binding to another
  // device.
  row.connectable = !revoked && !expired && entry.status == QLatin1String("active") && hasCode(entry) &&
                    !isBoundElsewhere(entry);
  if (hasCode(entry)) {
    row.title = *entry.code;
    row.titleIsCode = true;
  } else {
    // The title ends with the id's last six characters, or with the whole id when it is shorter.
    row.title = QStringLiteral("Ключ …") + entry.accessKeyId.right(6);
  }
  row.subtitle = keyRowSubtitle(entry, now);
  // While any activation runs, every row's tap stays none, yet the trailing marks below still show
  // connect or renew.
  if (!busy) {
    if (row.connectable) {
      row.tap = KeyRowTap::activate;
    } else if (expired) {
      row.tap = KeyRowTap::renew;
    }
  }
  // The key being activated shows the spinner ahead of any other mark, even when it is not
  // connectable.
  if (activatingThis) {
    row.trailing = KeyRowTrailing::spinner;
  } else if (row.connectable) {
    row.trailing = KeyRowTrailing::connect;
  } else if (expired) {
    row.trailing = KeyRowTrailing::renew;
  } else if (revoked) {
    row.trailing = KeyRowTrailing::revoked;
  }
  return row;
}

}  // namespace qor::home
