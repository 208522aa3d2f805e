// The key catalog: every key this device knows, from the local store, the server's
// linked-keys list and the current session, merged into one sorted list for the key
// screens.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <variant>

#include "core/access/access_binding.h"
#include "core/access/local_activated_key.h"
#include "core/api/me_api_error.h"
#include "core/api/me_models.h"
#include "core/storage/persisted_session.h"

namespace qor::access {

// Where the catalog learnt of a key.
enum class KeyOrigin { localOnly, remoteOnly, remoteAndLocal, session };
QString keyOriginName(KeyOrigin origin);

struct KeyCatalogEntry {
  QString accessKeyId;
  KeyOrigin origin = KeyOrigin::localOnly;
  QString plan;
  QString status;
  bool isCurrent = false;
  std::optional<QString> code;
  std::optional<api::MeKey> serverKey;
  std::optional<LocalActivatedKey> localKey;
  std::optional<QDateTime> validUntil;

  // The valid-until, with an unknown one read as the end of 9999 (never expires).
  QDateTime validUntilOrUnknown() const;
  bool isExpired(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

// 9999-12-31 UTC: the expiry of a key whose date is not known.
QDateTime unknownExpiry();

struct KeyCatalogLoading {};
struct KeyCatalogLoaded {
  QList<KeyCatalogEntry> entries;
};
// The server's list could not be loaded; the entries come from the device alone.
struct KeyCatalogLocalOnly {
  QList<KeyCatalogEntry> entries;
  api::MeApiError error;
};
using KeyCatalogState = std::variant<KeyCatalogLoading, KeyCatalogLoaded, KeyCatalogLocalOnly>;

// What the server's linked-keys state gives the merge.
struct ServerKeys {
  QList<api::MeKey> keys;                 // empty while loading or after a failure
  std::optional<api::MeApiError> error;   // set when the list failed to load
};

struct CatalogMerge {
  KeyCatalogState state;
  // Server keys that belong to this device and so go into the local store.
  QList<LocalActivatedKey> toRemember;
};

// The record this device keeps of a key the server reported, as seen at `now`: activated
// and last seen then, with the server's code, plan, valid-until and status.
LocalActivatedKey rememberedServerKey(const api::MeKey& key, const QDateTime& now);
LocalActivatedKey rememberedServerKey(const api::MeAccessKey& key, const QDateTime& now);

// One merge: local keys, then the server's (replacing local entries of the same key),
// then the session's own key when nobody listed it; sorted current first, then by
// status (active, inactive, expired, revoked; others count as inactive), then the later
// valid-until first.
CatalogMerge mergeKeyCatalog(const QList<LocalActivatedKey>& local, const ServerKeys& server,
                             const std::optional<storage::PersistedSession>& session, const AccessBinding& binding,
                             const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace qor::access
