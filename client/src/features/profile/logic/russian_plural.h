// Russian plural forms: one form for counts ending in 1 (not 11), one for counts ending
// in 2–4 (not 12–14), and one for the rest.
#pragma once

#include <QtCore/QString>

namespace qor::profile {

QString pluralRu(qint64 n, const QString& one, const QString& few, const QString& many);
// "ключ", "ключа", "ключей".
QString keysWord(qint64 n);
// "{n} день", "{n} дня", "{n} дней".
QString dayCount(qint64 n);

}  // namespace qor::profile
