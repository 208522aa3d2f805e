// The client's handling of one release manifest, shared by the manifest and the release
// stream targets: the JSON text as the controller parses it, the manifest's checks, and
// the version ordering the controller applies to what passes.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>

#include "core/updates/latest_update.h"
#include "core/updates/version_compare.h"
#include "fuzz_check.h"

namespace qor::fuzz {

// Promise checked: of two versions, at most one is newer than the other.
inline void check_manifest(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return;
  auto update = updates::parseLatestUpdate(doc.object());
  if (!update) return;
  (void)update->hasPackage();
  for (const char* installed : {"0.1.65", "0.1.66-rc1", "1"}) {
    const QString other = QString::fromLatin1(installed);
    expect(!(updates::_isNewer(update->version, other) && updates::_isNewer(other, update->version)),
           "of two versions at most one is newer");
  }
}

}  // namespace qor::fuzz
