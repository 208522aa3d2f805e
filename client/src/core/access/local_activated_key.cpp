/*
 * Converts remembered keys to and from the JSON text kept in the preferences store. Writing turns
 * each key into an object, with dates as UTC ISO text with milliseconds, and leaves out absent
 * optional fields. Reading walks a JSON array and rebuilds each object, dropping those without an
 * id and filling gaps with defaults, so one damaged field does not lose the key.
 */
#include "core/access/local_activated_key.h"

#include <QtCore/QJsonDocument>

namespace qor::access {
namespace {

// Converting to UTC first makes every stored date end in Z, so a date written in any time zone
// reads back as the same instant.
QString isoText(const QDateTime& at) { return at.toUTC().toString(Qt::ISODateWithMs); }

// Anything but a string, or text Qt cannot read as an ISO date, gives nothing; a date parsed with
// an offset is brought to UTC.
std::optional<QDateTime> parseIso(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  return at.toUTC();
}

// A present value of another JSON type, such as a number or null, counts as absent.
std::optional<QString> optionalText(const QJsonObject& json, const char* name) {
  const QJsonValue value = json.value(QLatin1String(name));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

QJsonObject toJson(const LocalActivatedKey& key) {
  QJsonObject json{{QStringLiteral("access_key_id"), key.accessKeyId},
                   {QStringLiteral("device_fingerprint"), key.deviceFingerprint},
                   {QStringLiteral("activated_at"), isoText(key.activatedAt)},
                   {QStringLiteral("last_seen_at"), isoText(key.lastSeenAt)},
                   {QStringLiteral("status"), key.status}};
  if (key.code) json.insert(QStringLiteral("code"), *key.code);
  if (key.label) json.insert(QStringLiteral("label"), *key.label);
  if (key.plan) json.insert(QStringLiteral("plan"), *key.plan);
  if (key.validUntil) json.insert(QStringLiteral("valid_until"), isoText(*key.validUntil));
  return json;
}

std::optional<LocalActivatedKey> localActivatedKeyFromJson(const QJsonObject& json, const QDateTime& now) {
  auto id = optionalText(json, "access_key_id");
  // An empty id is refused as well as a missing one, which keeps the struct's never-empty id rule.
  if (!id || id->isEmpty()) return std::nullopt;
  LocalActivatedKey key;
  key.accessKeyId = *id;
  key.deviceFingerprint = optionalText(json, "device_fingerprint").value_or(QString());
  key.activatedAt = parseIso(json.value(QLatin1String("activated_at"))).value_or(now);
  key.lastSeenAt = parseIso(json.value(QLatin1String("last_seen_at"))).value_or(now);
  key.code = optionalText(json, "code");
  key.label = optionalText(json, "label");
  key.plan = optionalText(json, "plan");
  key.validUntil = parseIso(json.value(QLatin1String("valid_until")));
  key.status = optionalText(json, "status").value_or(QStringLiteral("active"));
  return key;
}

QList<LocalActivatedKey> parseLocalActivatedKeys(const QString& stored, const QDateTime& now) {
  QList<LocalActivatedKey> keys;
  // Empty text or text that is not a JSON array gives an empty list rather than an error.
  if (stored.isEmpty()) return keys;
  const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
  if (!document.isArray()) return keys;
  for (const QJsonValue& item : document.array()) {
    if (!item.isObject()) continue;
    if (auto key = localActivatedKeyFromJson(item.toObject(), now)) keys.append(std::move(*key));
  }
  return keys;
}

QString serializeLocalActivatedKeys(const QList<LocalActivatedKey>& keys) {
  QJsonArray array;
  for (const LocalActivatedKey& key : keys) array.append(toJson(key));
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace qor::access
