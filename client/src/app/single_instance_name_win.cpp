#include <QtCore/QString>

#include "app/single_instance.h"

namespace qor::app {

// Local servers are per session on Windows; the user name keeps two users apart.
QString singleInstanceName() {
  return QStringLiteral("qor_client-%1").arg(qEnvironmentVariable("USERNAME"));
}

}  // namespace qor::app
