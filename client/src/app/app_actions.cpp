/*
 * Builds the sidebar's version label: "v" followed by the client's version string, read as
 * Latin-1.
 */
#include "app/app_actions.h"

#include "core/client_version.h"

namespace qor::app {

QString AppActions::versionText() const {
  return QStringLiteral("v") + QString::fromLatin1(client::kClientVersion.data(),
                                                   static_cast<qsizetype>(client::kClientVersion.size()));
}

}  // namespace qor::app
