// A key activated on this device, as the device remembers it, and its JSON form in the
// preferences store.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace qor::access {

struct LocalActivatedKey {
  QString accessKeyId;        // never empty
  QString deviceFingerprint;  // "" when unknown
  QDateTime activatedAt;
  QDateTime lastSeenAt;
  std::optional<QString> code;
  std::optional<QString> label;
  std::optional<QString> plan;
  std::optional<QDateTime> validUntil;
  QString status = QStringLiteral("active");

  friend bool operator==(const LocalActivatedKey&, const LocalActivatedKey&) = default;
};

// Optional values are written only when present.
QJsonObject toJson(const LocalActivatedKey& key);
// Nothing for an item that lacks a non-empty "access_key_id". Unparsable dates read as
// `now` (activated, last seen) or as absent (valid-until); a missing status is "active".
std::optional<LocalActivatedKey> localActivatedKeyFromJson(const QJsonObject& json, const QDateTime& now);

// The stored text: a JSON array of key objects. Anything else reads as an empty list and
// items that are not key objects are skipped.
QList<LocalActivatedKey> parseLocalActivatedKeys(const QString& stored, const QDateTime& now);
QString serializeLocalActivatedKeys(const QList<LocalActivatedKey>& keys);

}  // namespace qor::access
