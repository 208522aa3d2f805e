#include <unistd.h>

#include <QtCore/QDir>

#include "app/single_instance.h"

namespace qor::app {

// In the user's runtime folder when there is one (private to the user); else in the
// temporary folder under a name that carries the user id.
QString singleInstanceName() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
    return QString::fromLocal8Bit(runtime) + QStringLiteral("/qor_client.sock");
  }
  return QStringLiteral("qor_client-%1").arg(getuid());
}

}  // namespace qor::app
