/*
 * Each reader looks up a member of the wrapped object and checks its JSON type. On a mismatch it
 * records an error through `fail` but still returns a default value, so parsing goes on and the
 * caller checks `error()` once at the end. `fail` keeps only the first error. The optional readers
 * treat a missing member and null alike.
 */
#include "core/api/json_fields.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>

#include <cmath>

namespace qor::api {
namespace {

bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

}  // namespace

QString JsonFields::text(const char* name) {
  const QJsonValue v = json_.value(QLatin1String(name));
  if (!v.isString()) fail(name, "a text");
  return v.toString();
}

std::optional<QString> JsonFields::optionalText(const char* name) {
  const QJsonValue v = json_.value(QLatin1String(name));
  if (absent(v)) return std::nullopt;
  if (!v.isString()) fail(name, "a text");
  return v.toString();
}

bool JsonFields::flag(const char* name, bool whenAbsent) {
  const QJsonValue v = json_.value(QLatin1String(name));
  if (absent(v)) return whenAbsent;
  if (!v.isBool()) fail(name, "a boolean");
  return v.toBool();
}

QDateTime JsonFields::time(const char* name) {
  auto t = optionalTime(name);
  if (!t) fail(name, "an ISO-8601 time");
  // A missing time and an unparseable time both fail here; the second `fail` does nothing when
  // `optionalTime` has already recorded the parse error.
  return t.value_or(QDateTime());
}

std::optional<QDateTime> JsonFields::optionalTime(const char* name) {
  auto text = optionalText(name);
  if (!text) return std::nullopt;
  QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
  if (!t.isValid()) {
    fail(name, "an ISO-8601 time");
    return std::nullopt;
  }
  return t;
}

std::optional<QJsonObject> JsonFields::optionalObject(const char* name) {
  const QJsonValue v = json_.value(QLatin1String(name));
  if (absent(v)) return std::nullopt;
  if (!v.isObject()) fail(name, "an object");
  return v.toObject();
}

std::optional<qint64> JsonFields::optionalInteger(const char* name) {
  const QJsonValue v = json_.value(QLatin1String(name));
  if (absent(v)) return std::nullopt;
  // JSON has one number type; Qt keeps whole numbers exactly up to 2^53, which is as
  // far as a double can tell 12 from 12.5 anyway.
  const double d = v.toDouble();
  // Example: 12 passes, 12.5 fails the trunc test, 2^53 + 2 fails the bound, and "12" sent as text
  // fails `isDouble`.
  if (!v.isDouble() || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) {
    fail(name, "an integer");
    return std::nullopt;
  }
  return v.toInteger();
}

std::optional<QString> JsonFields::optionalAnyAsText(const char* name) {
  const QJsonValue v = json_.value(QLatin1String(name));
  if (absent(v)) return std::nullopt;
  if (v.isString()) return v.toString();
  if (v.isDouble()) {
    const double d = v.toDouble();
    // Example: 123456789 gives "123456789", where `QString::number(double)` with its default
    // six-digit precision would give "1.23457e+08".
    if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0) return QString::number(static_cast<qint64>(d));
    return QString::number(d);
  }
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  // Arrays and objects come back as compact JSON text.
  const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
  return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

QString JsonFields::anyAsText(const char* name) {
  auto text = optionalAnyAsText(name);
  if (!text) fail(name, "present");
  return text.value_or(QString());
}

void JsonFields::fail(const char* name, const char* kind) {
  // Example message: key: "id" is not a text.
  if (!error_) error_ = Error(std::string(what_) + ": \"" + name + "\" is not " + kind);
}

}  // namespace qor::api
