/*
 * Parses HTTP date headers in their three forms and records the clock skew they imply.
 * parseHttpDate tries each pattern in turn and hands the captured fields to build, which rejects
 * unknown months and impossible dates.
 */
#include "core/api/server_clock.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

namespace qor::api {
namespace {

int monthNumber(const QString& name) {
  static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return static_cast<int>(months.indexOf(name)) + 1;  // 0 when unknown
}

std::optional<QDateTime> build(int year, const QString& month, int day, int h, int m, int s) {
  const int mon = monthNumber(month);
  if (mon == 0) return std::nullopt;
  QDate date(year, mon, day);
  QTime time(h, m, s);
  // Validity checks catch values the patterns let through, such as day 31 of Feb or hour 25.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, QTimeZone::utc());
}

}  // namespace

std::optional<QDateTime> parseHttpDate(const QString& text) {
  static const QRegularExpression imf(
      R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)");
  static const QRegularExpression rfc850(
      R"(^(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d{2})-([A-Z][a-z]{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)");
  static const QRegularExpression asctime(
      R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)");
  const QString t = text.trimmed();
  if (auto m = imf.match(t); m.hasMatch()) {
    return build(m.captured(4).toInt(), m.captured(3), m.captured(2).toInt(), m.captured(5).toInt(),
                 m.captured(6).toInt(), m.captured(7).toInt());
  }
  if (auto m = rfc850.match(t); m.hasMatch()) {
    // Two-digit years: the nearest century that is not more than 50 years ahead.
    int year = 2000 + m.captured(4).toInt();
    // With "94" the year starts as 2094 and drops to 1994 only if 2094 is more than 50 years past
    // the current year; "30" stays 2030.
    if (year > QDate::currentDate().year() + 50) year -= 100;
    return build(year, m.captured(3), m.captured(2).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                 m.captured(7).toInt());
  }
  if (auto m = asctime.match(t); m.hasMatch()) {
    // The asctime day may be space-padded, as in " 6", so it is trimmed before toInt.
    return build(m.captured(7).toInt(), m.captured(2), m.captured(3).trimmed().toInt(), m.captured(4).toInt(),
                 m.captured(5).toInt(), m.captured(6).toInt());
  }
  return std::nullopt;
}

void ServerClock::recordFromHttpDateHeader(const QString& text) {
  recordFromHttpDateHeader(text, QDateTime::currentDateTimeUtc());
}

void ServerClock::recordFromHttpDateHeader(const QString& text, const QDateTime& deviceNowUtc) {
  if (text.isEmpty()) return;
  auto server = parseHttpDate(text);
  // An unreadable header leaves the last skew unchanged rather than clearing it.
  if (!server) return;
  // msecsTo gives server minus device: a device at 12:00:00 and a server at 12:00:05 give +5000
  // ms.
  skew_ = std::chrono::milliseconds(deviceNowUtc.msecsTo(*server));
}

}  // namespace qor::api
