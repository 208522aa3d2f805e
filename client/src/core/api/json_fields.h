// Typed readers for the members of an API answer. Required members fail when missing or
// of another type, optional ones give nothing when absent or null and fail when of
// another type. The first failure is kept, named after the member, so one check at the
// end decides whether the whole answer parsed.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

#include "error.h"

namespace qor::api {

class JsonFields {
 public:
  // `what` names the answer in the error ("key", "release manifest").
  JsonFields(const QJsonObject& json, const char* what) : json_(json), what_(what) {}

  [[nodiscard]] std::optional<Error> error() const { return error_; }

  QString text(const char* name);
  std::optional<QString> optionalText(const char* name);
  bool flag(const char* name, bool whenAbsent);
  QDateTime time(const char* name);
  std::optional<QDateTime> optionalTime(const char* name);
  std::optional<QJsonObject> optionalObject(const char* name);
  // A whole number; a fractional one fails.
  std::optional<qint64> optionalInteger(const char* name);
  // An id the service may send as a number or as a text (Telegram's ids are numbers):
  // any value, taken in its text form; a whole number without a fraction.
  QString anyAsText(const char* name);
  std::optional<QString> optionalAnyAsText(const char* name);

 private:
  void fail(const char* name, const char* kind);

  QJsonObject json_;
  const char* what_;
  std::optional<Error> error_;
};

// `value` when every read of `fields` succeeded, else the first failure.
template <class T>
Result<T> finish(const JsonFields& fields, T value) {
  if (auto e = fields.error()) return *e;
  return value;
}

}  // namespace qor::api
