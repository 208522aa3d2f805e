// The key list of the key-less home layouts: which catalogue entries it lists and how
// each row reads and reacts, at the moment the row is built.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include "core/access/key_catalog.h"

namespace qor::home {

// A key the server says is bound to another device, unless it is this session's key.
bool isBoundElsewhere(const access::KeyCatalogEntry& entry);
// The entries the home list shows: nothing while the catalogue loads, else every entry
// that is current or not bound elsewhere, in catalogue order.
QList<access::KeyCatalogEntry> homeKeyEntries(const access::KeyCatalogState& catalog);

enum class KeyRowTap { none, activate, renew };
enum class KeyRowTrailing { none, spinner, connect, renew, revoked };
QString keyRowTapName(KeyRowTap tap);            // "none", "activate", "renew"
QString keyRowTrailingName(KeyRowTrailing trailing);  // "none", "spinner", "connect", "renew", "revoked"

struct KeyRowView {
  QString accessKeyId;
  QString title;
  bool titleIsCode = false;  // shown in the monospaced family
  QString subtitle;
  bool connectable = false;
  KeyRowTap tap = KeyRowTap::none;
  KeyRowTrailing trailing = KeyRowTrailing::none;

  friend bool operator==(const KeyRowView&, const KeyRowView&) = default;
};

// activatingThis: an activation is under way for this entry's key; busy: one is under
// way for any key, and then no row takes a tap.
KeyRowView keyRowFor(const access::KeyCatalogEntry& entry, bool activatingThis, bool busy, const QDateTime& now);

// "monthly" → "Месяц", "yearly" → "Год", "package" → "Пакет"; any other plan as it is.
QString planLabel(const QString& plan);
// The plan and how long the key has left (or since when it is gone), as the row's subtitle.
QString keyRowSubtitle(const access::KeyCatalogEntry& entry, const QDateTime& now);

}  // namespace qor::home
