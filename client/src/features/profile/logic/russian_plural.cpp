/*
 * Chooses among three caller-supplied word forms by the last two digits of the count's absolute
 * value. For example, 21 gives "ключ", 3 gives "ключа", 12 gives "ключей" and 0 gives "ключей".
 */
#include "features/profile/logic/russian_plural.h"

#include <cstdlib>

namespace qor::profile {

QString pluralRu(qint64 n, const QString& one, const QString& few, const QString& many) {
  const qint64 abs = std::llabs(n);
  const qint64 lastTwo = abs % 100;
  const qint64 last = abs % 10;
  // The teens are checked first, so 111 takes the "many" form even though it ends in 1.
  if (lastTwo >= 11 && lastTwo <= 14) return many;
  if (last == 1) return one;
  if (last >= 2 && last <= 4) return few;
  return many;
}

QString keysWord(qint64 n) {
  return pluralRu(n, QStringLiteral("ключ"), QStringLiteral("ключа"), QStringLiteral("ключей"));
}

// The number is printed with its sign, while the form is chosen from its absolute value. For
// example, 21 gives "21 день" and -3 gives "-3 дня".
QString dayCount(qint64 n) {
  return QString::number(n) + QLatin1Char(' ') +
         pluralRu(n, QStringLiteral("день"), QStringLiteral("дня"), QStringLiteral("дней"));
}

}  // namespace qor::profile
