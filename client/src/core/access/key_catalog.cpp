/*
 * Builds the key list from three sources in order: local records, then the server's keys, then the
 * session's key. Each later source replaces or marks entries of the earlier ones by accessKeyId.
 * Along the way it collects the server keys worth recording locally, returns them with the sorted
 * list and marks the list local-only when the server reported an error.
 */
#include "core/access/key_catalog.h"

#include <algorithm>

namespace qor::access {
namespace {

const QString kDefaultPlan = QStringLiteral("monthly");

// Lower ranks sort first; an unknown status ranks with inactive.
int statusRank(const QString& status) {
  if (status == QLatin1String("active")) return 0;
  if (status == QLatin1String("inactive")) return 1;
  if (status == QLatin1String("expired")) return 2;
  if (status == QLatin1String("revoked")) return 3;
  return 1;
}

// Validating and unbound both read as active here.
QString bindingStatusText(AccessBindingStatus status) {
  switch (status) {
    case AccessBindingStatus::inactive: return QStringLiteral("inactive");
    case AccessBindingStatus::expired: return QStringLiteral("expired");
    case AccessBindingStatus::revoked: return QStringLiteral("revoked");
    default: return QStringLiteral("active");
  }
}

// A key without a bound device counts as not bound to this one.
bool boundToThisDevice(const api::MeKey& key) { return key.boundDevice && key.boundDevice->isCurrentDevice; }

// api::MeKey and api::MeAccessKey carry the same remembered fields under one name each.
template <typename ServerKey>
LocalActivatedKey remembered(const QString& accessKeyId, const ServerKey& key, const QDateTime& now) {
  LocalActivatedKey record;
  record.accessKeyId = accessKeyId;
  // Both times are now. When such a record goes through ActivatedKeysStore::upsert, the merge
  // keeps the stored earlier activation.
  record.activatedAt = now;
  record.lastSeenAt = now;
  record.code = key.code;
  record.plan = key.plan;
  record.validUntil = key.validUntil;
  record.status = key.status;
  return record;
}

}  // namespace

LocalActivatedKey rememberedServerKey(const api::MeKey& key, const QDateTime& now) {
  return remembered(key.accessKeyId, key, now);
}

LocalActivatedKey rememberedServerKey(const api::MeAccessKey& key, const QDateTime& now) {
  return remembered(key.id, key, now);
}

QString keyOriginName(KeyOrigin origin) {
  switch (origin) {
    case KeyOrigin::localOnly: return QStringLiteral("localOnly");
    case KeyOrigin::remoteOnly: return QStringLiteral("remoteOnly");
    case KeyOrigin::remoteAndLocal: return QStringLiteral("remoteAndLocal");
    case KeyOrigin::session: return QStringLiteral("session");
  }
  return QStringLiteral("localOnly");
}

// Stands in for a missing date in sorting. Since later dates sort first, keys without a date come
// before dated ones of the same rank.
QDateTime unknownExpiry() { return QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC); }

QDateTime KeyCatalogEntry::validUntilOrUnknown() const { return validUntil.value_or(unknownExpiry()); }

bool KeyCatalogEntry::isExpired(const QDateTime& now) const {
  // Expired by status or by date; a validUntil equal to now already counts.
  return status == QLatin1String("expired") || (validUntil && *validUntil <= now);
}

CatalogMerge mergeKeyCatalog(const QList<LocalActivatedKey>& local, const ServerKeys& server,
                             const std::optional<storage::PersistedSession>& session, const AccessBinding& binding,
                             const QDateTime& now) {
  QList<KeyCatalogEntry> entries;
  auto find = [&](const QString& id) {
    return std::find_if(entries.begin(), entries.end(), [&](const KeyCatalogEntry& e) { return e.accessKeyId == id; });
  };

  for (const LocalActivatedKey& key : local) {
    KeyCatalogEntry entry;
    entry.accessKeyId = key.accessKeyId;
    entry.origin = KeyOrigin::localOnly;
    // A local record without a plan shows the default plan. Server keys keep the plan they were
    // given.
    entry.plan = key.plan.value_or(kDefaultPlan);
    entry.status = key.status;
    entry.code = key.code;
    entry.localKey = key;
    entry.validUntil = key.validUntil;
    entries.append(std::move(entry));
  }

  CatalogMerge out;
  for (const api::MeKey& key : server.keys) {
    auto existing = find(key.accessKeyId);
    const bool storedLocally = existing != entries.end() && existing->localKey.has_value();
    // A key is recorded when it is already stored here, is current or is bound to this device.
    // Other keys of the account are listed but not recorded.
    if (storedLocally || key.isCurrent || boundToThisDevice(key)) {
      out.toRemember.append(rememberedServerKey(key, now));
    }
    KeyCatalogEntry entry;
    entry.accessKeyId = key.accessKeyId;
    entry.origin = storedLocally ? KeyOrigin::remoteAndLocal : KeyOrigin::remoteOnly;
    entry.plan = key.plan;
    entry.status = key.status;
    entry.isCurrent = key.isCurrent;
    entry.validUntil = key.validUntil;
    entry.serverKey = key;
    if (storedLocally) entry.localKey = existing->localKey;
    // The server's code wins; the local code fills in only when the server sends none.
    entry.code = key.code ? key.code : (storedLocally ? existing->code : std::nullopt);
    if (existing != entries.end()) {
      *existing = std::move(entry);
    } else {
      entries.append(std::move(entry));
    }
  }

  // The session's key gets its own entry only when neither source listed it; otherwise that entry
  // is just marked current.
  if (session && !session->accessKeyId.isEmpty()) {
    auto existing = find(session->accessKeyId);
    if (existing == entries.end()) {
      KeyCatalogEntry entry;
      entry.accessKeyId = session->accessKeyId;
      entry.origin = KeyOrigin::session;
      entry.plan = binding.plan.value_or(kDefaultPlan);
      entry.status = bindingStatusText(binding.status);
      entry.isCurrent = true;
      // The same fallback as lastKnownBinding: an empty binding code gives way to the session's
      // own code.
      entry.code = binding.code && !binding.code->isEmpty() ? binding.code : sessionAccessCode(*session);
      entry.validUntil = binding.validUntil;
      entries.append(std::move(entry));
    } else {
      existing->isCurrent = true;
    }
  }

  // Current keys come first, then active, inactive, expired and revoked, then the later expiry.
  // The stable sort keeps the collection order for ties, such as two undated active keys.
  std::stable_sort(entries.begin(), entries.end(), [](const KeyCatalogEntry& a, const KeyCatalogEntry& b) {
    if (a.isCurrent != b.isCurrent) return a.isCurrent;
    if (statusRank(a.status) != statusRank(b.status)) return statusRank(a.status) < statusRank(b.status);
    return a.validUntilOrUnknown() > b.validUntilOrUnknown();
  });

  // A server error still returns the list built so far, marked local-only and carrying the error.
  if (server.error) {
    out.state = KeyCatalogLocalOnly{std::move(entries), *server.error};
  } else {
    out.state = KeyCatalogLoaded{std::move(entries)};
  }
  return out;
}

}  // namespace qor::access
