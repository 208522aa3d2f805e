#include "core/updates/version_compare.h"

#include <QtCore/QList>

#include <algorithm>

namespace qor::updates {
namespace {

QList<QStringView> parts(QStringView version) {
  const qsizetype dash = version.indexOf(u'-');
  if (dash >= 0) version = version.left(dash);
  return version.split(u'.');
}

// The part's digits without leading zeros; "" (zero) when it is not a decimal number.
// Compared as digit strings, so a part too long for any integer type still orders right.
QStringView digits(QStringView part) {
  if (part.isEmpty()) return {};
  for (QChar c : part) {
    if (c < u'0' || c > u'9') return {};
  }
  qsizetype first = 0;
  while (first < part.size() && part[first] == u'0') ++first;
  return part.mid(first);
}

int compareParts(QStringView a, QStringView b) {
  const QStringView da = digits(a);
  const QStringView db = digits(b);
  if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
  return da.compare(db);
}

}  // namespace

bool _isNewer(QStringView a, QStringView b) {
  const QList<QStringView> pa = parts(a);
  const QList<QStringView> pb = parts(b);
  const qsizetype n = std::max(pa.size(), pb.size());
  for (qsizetype i = 0; i < n; ++i) {
    const int c = compareParts(i < pa.size() ? pa[i] : QStringView(), i < pb.size() ? pb[i] : QStringView());
    if (c != 0) return c > 0;
  }
  return false;
}

}  // namespace qor::updates
