#include "core/updates/version_compare.h"

#include <QtCore/QByteArray>

#include "version_order.h"

namespace qor::updates {

bool _isNewer(QStringView a, QStringView b) {
  const QByteArray ua = a.toUtf8();
  const QByteArray ub = b.toUtf8();
  return is_newer_version(std::string_view(ua.constData(), static_cast<std::size_t>(ua.size())),
                          std::string_view(ub.constData(), static_cast<std::size_t>(ub.size())));
}

}  // namespace qor::updates
