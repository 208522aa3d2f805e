// One release manifest as the API announces it (the latest release, or an event of the
// release stream). A manifest is either fully valid or ignored: a required member that
// is missing or mistyped, or an optional member of the wrong type, makes it invalid.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

#include "error.h"

namespace qor::updates {

struct LatestUpdate {
  QString version;       // compared with the client version
  QString url;           // download page for a manual install in the browser
  QString packageUrl;    // HTTPS address of the package (ZIP) the agent installs; empty when absent
  QString packageSha256;  // hexadecimal; empty when absent
  QString packageSig;     // Ed25519 signature, hexadecimal; empty when absent
  std::optional<QDateTime> releasedAt;

  // Whether the agent can install this release itself: it needs the package, its digest
  // and its signature. Without any of them the only way is the download page.
  [[nodiscard]] bool hasPackage() const;

  friend bool operator==(const LatestUpdate&, const LatestUpdate&) = default;
};

Result<LatestUpdate> parseLatestUpdate(const QJsonObject& json);

}  // namespace qor::updates
