// The key list of the key-less layouts: which keys it lists and how each row reads and
// reacts.
#include <gtest/gtest.h>

#include "features/home/logic/key_rows.h"

namespace qor::home {
namespace {

using access::KeyCatalogEntry;

// A fixed UTC instant shared by every row and subtitle check.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Builds an entry on the monthly plan; serverKey and isCurrent keep their defaults.
KeyCatalogEntry entry(QString id, QString status, std::optional<QString> code, std::optional<QDateTime> validUntil) {
  KeyCatalogEntry e;
  e.accessKeyId = std::move(id);
  e.plan = QStringLiteral("monthly");
  e.status = std::move(status);
  e.code = std::move(code);
  e.validUntil = validUntil;
  return e;
}

// Attaches a server record with the same id and status. nullopt leaves it with no bound device;
// otherwise the flag fills the device record's last field, where true marks this device and false
// another one.
KeyCatalogEntry boundTo(KeyCatalogEntry e, std::optional<bool> thisDevice) {
  api::MeKey server;
  server.accessKeyId = e.accessKeyId;
  server.status = e.status;
  if (thisDevice) server.boundDevice = api::MeKeyBoundDevice{QStringLiteral("windows"), {}, {}, *thisDevice};
  e.serverKey = server;
  return e;
}

// Keeps the entries' order, so comparing lists also checks the order.
QStringList ids(const QList<KeyCatalogEntry>& entries) {
  QStringList result;
  for (const KeyCatalogEntry& e : entries) result << e.accessKeyId;
  return result;
}

TEST(HomeKeysCard, ListsCurrentKeysAndKeysNotBoundToAnotherDevice) {
  const QDateTime later = kNow.addDays(10);
  // The current key stays listed even though it is bound to another device.
  KeyCatalogEntry currentElsewhere = boundTo(entry("current", "active", "QOR-AAAA-BBBB-CCCC", later), false);
  currentElsewhere.isCurrent = true;
  const QList<KeyCatalogEntry> entries = {
      currentElsewhere,
      boundTo(entry("elsewhere", "active", "QOR-DDDD-EEEE-FFFF", later), false),
      boundTo(entry("here", "active", "QOR-GGGG-HHHH-JJJJ", later), true),
      boundTo(entry("unbound", "active", std::nullopt, later), std::nullopt),
      entry("local", "expired", std::nullopt, std::nullopt),
  };
  // Only elsewhere is dropped. A key bound here, a server key with no device and a local-only
  // entry with no server record all remain.
  const QStringList listed = {"current", "here", "unbound", "local"};
  EXPECT_EQ(ids(homeKeyEntries(access::KeyCatalogLoaded{entries})), listed);
  // A local-only catalog, even one with a network error, lists the same entries; a catalog still
  // loading lists none.
  EXPECT_EQ(ids(homeKeyEntries(access::KeyCatalogLocalOnly{entries, api::MeNetworkError{}})), listed);
  EXPECT_TRUE(homeKeyEntries(access::KeyCatalogLoading{}).isEmpty());
}

TEST(KeyRow, ConnectsOnlyUsableKeysWithACodeAndRenewsExpiredOnes) {
  struct Case {
    const char* name;
    KeyCatalogEntry entry;
    bool connectable;
    KeyRowTap tap;
    KeyRowTrailing trailing;
  };
  const QString code = QStringLiteral("QOR-AAAA-BBBB-CCCC");
  // Connectable needs status active, a non-empty code, an expiry not yet reached and no binding to
  // another device. An expiry equal to now counts as reached and gives renew, while a missing date
  // does not block. Revoked gets its own trailing but takes no tap, and inactive gets neither.
  const Case cases[] = {
      {"active with code", entry("k1", "active", code, kNow.addDays(3)), true, KeyRowTap::activate,
       KeyRowTrailing::connect},
      {"active, no date", entry("k1", "active", code, std::nullopt), true, KeyRowTap::activate,
       KeyRowTrailing::connect},
      {"active without code", entry("k1", "active", std::nullopt, kNow.addDays(3)), false, KeyRowTap::none,
       KeyRowTrailing::none},
      {"active, empty code", entry("k1", "active", QString(), kNow.addDays(3)), false, KeyRowTap::none,
       KeyRowTrailing::none},
      {"status expired", entry("k1", "expired", code, kNow.addDays(3)), false, KeyRowTap::renew,
       KeyRowTrailing::renew},
      {"active but past its date", entry("k1", "active", code, kNow), false, KeyRowTap::renew, KeyRowTrailing::renew},
      {"revoked", entry("k1", "revoked", code, kNow.addDays(-3)), false, KeyRowTap::none, KeyRowTrailing::revoked},
      {"inactive", entry("k1", "inactive", code, kNow.addDays(3)), false, KeyRowTap::none, KeyRowTrailing::none},
      {"bound elsewhere", boundTo(entry("k1", "active", code, kNow.addDays(3)), false), false, KeyRowTap::none,
       KeyRowTrailing::none},
  };
  for (const Case& c : cases) {
    // The two false flags say this row is not the one activating and no activation is running.
    const KeyRowView row = keyRowFor(c.entry, false, false, kNow);
    EXPECT_EQ(row.connectable, c.connectable) << c.name;
    EXPECT_EQ(row.tap, c.tap) << c.name;
    EXPECT_EQ(row.trailing, c.trailing) << c.name;
  }
}

TEST(KeyRow, WhileOneKeyActivatesNoRowTakesATapAndOnlyThatRowSpins) {
  const KeyCatalogEntry activating = entry("k1", "active", "QOR-AAAA-BBBB-CCCC", kNow.addDays(3));
  const KeyCatalogEntry other = entry("k2", "active", "QOR-DDDD-EEEE-FFFF", kNow.addDays(3));
  const KeyCatalogEntry expired = entry("k3", "expired", "QOR-GGGG-HHHH-JJJJ", kNow.addDays(-3));
  // The first flag marks this row as the one activating; the second says an activation is running.
  const KeyRowView spinning = keyRowFor(activating, true, true, kNow);
  EXPECT_EQ(spinning.tap, KeyRowTap::none);
  EXPECT_EQ(spinning.trailing, KeyRowTrailing::spinner);
  // The other rows, even an expired key that would otherwise renew, take no tap and never spin.
  for (const KeyCatalogEntry& e : {other, expired}) {
    const KeyRowView row = keyRowFor(e, false, true, kNow);
    EXPECT_EQ(row.tap, KeyRowTap::none) << e.accessKeyId.toStdString();
    EXPECT_NE(row.trailing, KeyRowTrailing::spinner) << e.accessKeyId.toStdString();
  }
}

TEST(KeyRow, TitleIsTheCodeOrTheIdsLastSixCharacters) {
  const KeyRowView withCode = keyRowFor(entry("k1", "active", "QOR-AAAA-BBBB-CCCC", {}), false, false, kNow);
  EXPECT_EQ(withCode.title, "QOR-AAAA-BBBB-CCCC");
  EXPECT_TRUE(withCode.titleIsCode);
  // Without a code, the title is Ключ … followed by the id's last six characters, 7f9e04 here, and
  // the row cannot connect.
  const KeyRowView without = keyRowFor(entry("0f3a9c21-77e1-4b2a-9d3e-5c1b2a7f9e04", "active", {}, {}), false, false, kNow);
  EXPECT_EQ(without.title, "Ключ …7f9e04");
  EXPECT_FALSE(without.titleIsCode);
  EXPECT_FALSE(without.connectable);
}

TEST(KeyRow, SubtitleNamesThePlanAndTheTimeLeftOrGone) {
  struct Case {
    QString plan;
    QString status;
    std::optional<QDateTime> validUntil;
    QString subtitle;
  };
  // monthly, yearly and package get Russian names, while trial passes through as is. Times left
  // are whole and cut down: 25 hours gives 1д, and 5 hours 59 minutes gives 5ч. Under an hour,
  // including exactly now, reads as менее часа. Expired counts whole days since expiry: 3 days 1
  // hour gives 3д, 5 hours gives 0д. Revoked ignores the date.
  const Case cases[] = {
      {"monthly", "active", std::nullopt, "Месяц"},
      {"yearly", "active", kNow.addDays(45), "Год · осталось 45д"},
      {"package", "active", kNow.addSecs(25 * 3600), "Пакет · осталось 1д"},
      {"trial", "active", kNow.addSecs(5 * 3600 + 59 * 60), "trial · осталось 5ч"},
      {"monthly", "active", kNow.addSecs(59 * 60), "Месяц · менее часа"},
      {"monthly", "active", kNow, "Месяц · менее часа"},
      {"monthly", "expired", kNow.addSecs(-3 * 86400 - 3600), "Месяц · истёк 3д назад"},
      {"monthly", "expired", kNow.addSecs(-5 * 3600), "Месяц · истёк 0д назад"},  // whole days toward zero
      {"monthly", "revoked", kNow.addDays(10), "Месяц · отозван"},
  };
  for (const Case& c : cases) {
    // Every case has no code, so only the plan, status and date shape the subtitle.
    KeyCatalogEntry e = entry("k", c.status, {}, c.validUntil);
    e.plan = c.plan;
    EXPECT_EQ(keyRowSubtitle(e, kNow), c.subtitle) << c.subtitle.toStdString();
  }
}

}  // namespace
}  // namespace qor::home
