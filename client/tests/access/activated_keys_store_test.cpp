// The local store of keys activated on this device, on a real preferences file in a
// temporary folder: its stored form, the merge of an upsert, ordered writes, the
// verified write, start-up pruning and reading a broken store.
#include "core/access/activated_keys_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>

#include <fstream>

namespace qor::access {
namespace {

using nlohmann::json;

// Each test gets its own temporary folder and preferences file, so a store opened in one test
// never sees another test's keys.
class ActivatedKeysStoreTest : public ::testing::Test {
 protected:
  // Stops the test before any file path is used if the temporary folder could not be created.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  std::filesystem::path file() const { return (dir_.path() + "/shared_preferences.json").toStdString(); }
  // Each call opens a new PreferencesStore on the same file, which is how a test imitates a later
  // start of the app.
  std::shared_ptr<storage::PreferencesStore> open() { return std::make_shared<storage::PreferencesStore>(file()); }
  // The store's value as another reader of the file sees it.
  json storedArray() {
    std::ifstream in(file());
    // With exceptions turned off, a broken file parses to a discarded value instead of throwing.
    // is_object is then false, and the helper returns an empty json.
    json root = json::parse(in, nullptr, false);
    if (!root.is_object() || !root.contains("qor.keys.activated")) return json();
    // The store keeps its array as JSON text inside the preferences object, so the text is parsed
    // a second time to get the array.
    return json::parse(root["qor.keys.activated"].get<std::string>(), nullptr, false);
  }
  void writePreference(const json& value) {
    // Replaces the whole file with an object that holds only this key. A json string is stored as
    // text, the way the store writes it, while a number is stored as a non-text value.
    std::ofstream(file()) << json{{"qor.keys.activated", value}}.dump();
  }

  static LocalActivatedKey key(const char* id, const char* status = "active", qint64 lastSeenDaysAgo = 0) {
    LocalActivatedKey k;
    k.accessKeyId = QString::fromUtf8(id);
    k.status = QString::fromUtf8(status);
    // activatedAt is always one day before lastSeenAt, so the age that pruning looks at is set by
    // lastSeenDaysAgo alone. For example, 31 gives a last-seen time 31 days ago.
    k.activatedAt = QDateTime::currentDateTimeUtc().addDays(-lastSeenDaysAgo - 1);
    k.lastSeenAt = QDateTime::currentDateTimeUtc().addDays(-lastSeenDaysAgo);
    return k;
  }

  QTemporaryDir dir_;
};

TEST_F(ActivatedKeysStoreTest, KeepsOneJsonArrayWithOptionalValuesOnlyWhenPresent) {
  ActivatedKeysStore store(open());
  LocalActivatedKey full = key("key-1");
  full.deviceFingerprint = QStringLiteral("fp");
  full.code = QStringLiteral("QOR-ABCD-EFGH-JK23");
  full.label = QStringLiteral("Дом");
  full.plan = QStringLiteral("yearly");
  full.validUntil = QDateTime::fromString(QStringLiteral("2027-01-01T00:00:00Z"), Qt::ISODate);
  // waitFor runs each upsert to completion, so the second write starts only after the first one
  // has landed.
  ASSERT_TRUE(async::waitFor(store.upsert(full)));
  ASSERT_TRUE(async::waitFor(store.upsert(key("key-2"))));

  json stored = storedArray();
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["access_key_id"], "key-1");
  EXPECT_EQ(stored[0]["code"], "QOR-ABCD-EFGH-JK23");
  EXPECT_EQ(stored[0]["label"], "Дом");
  // The date is written in ISO form with milliseconds and a Z suffix.
  EXPECT_EQ(stored[0]["valid_until"], "2027-01-01T00:00:00.000Z");
  // The fingerprint is written even when it is empty. Code, label, plan and valid_until are left
  // out when absent.
  EXPECT_EQ(stored[1]["device_fingerprint"], "");
  EXPECT_EQ(stored[1]["status"], "active");
  for (const char* absent : {"code", "label", "plan", "valid_until"}) EXPECT_FALSE(stored[1].contains(absent)) << absent;

  // A second store on the same file (the next start) reads the same keys back.
  ActivatedKeysStore again(open());
  ASSERT_EQ(again.readAll().size(), 2);
  EXPECT_EQ(again.find(QStringLiteral("key-1"))->label, QStringLiteral("Дом"));
  EXPECT_EQ(again.find(QStringLiteral("key-1"))->validUntil, full.validUntil);
  // find returns nothing both for an unknown id and for an empty one.
  EXPECT_FALSE(again.find(QStringLiteral("key-3")));
  EXPECT_FALSE(again.find(QString()));
}

TEST_F(ActivatedKeysStoreTest, UpsertMergesIntoTheExistingRecord) {
  ActivatedKeysStore store(open());
  LocalActivatedKey first = key("key-1", "active", 5);
  first.deviceFingerprint = QStringLiteral("fp-old");
  first.code = QStringLiteral("QOR-ABCD-EFGH-JK23");
  first.plan = QStringLiteral("monthly");
  first.label = QStringLiteral("Ноутбук");
  ASSERT_TRUE(async::waitFor(store.upsert(first)));

  LocalActivatedKey update = key("key-1", "expired", 0);
  // The update carries a later activation time, yet the merge below keeps the earlier stored one.
  update.activatedAt = QDateTime::currentDateTimeUtc();  // later than the stored one
  update.plan = QStringLiteral("yearly");
  update.validUntil = QDateTime::currentDateTimeUtc().addDays(-1);
  ASSERT_TRUE(async::waitFor(store.upsert(update)));

  auto all = store.readAll();
  ASSERT_EQ(all.size(), 1);
  const LocalActivatedKey& merged = all.front();
  EXPECT_EQ(merged.activatedAt.toSecsSinceEpoch(), first.activatedAt.toSecsSinceEpoch());  // the earlier
  EXPECT_EQ(merged.lastSeenAt.toSecsSinceEpoch(), update.lastSeenAt.toSecsSinceEpoch());   // the later
  EXPECT_EQ(merged.deviceFingerprint, QStringLiteral("fp-old"));  // an empty one does not replace
  EXPECT_EQ(merged.code, first.code);
  EXPECT_EQ(merged.label, first.label);
  // Fields the update carries, such as plan, date and status, replace the stored ones. Fields it
  // lacks, such as code and label, keep their stored values.
  EXPECT_EQ(merged.plan, QStringLiteral("yearly"));
  EXPECT_EQ(merged.validUntil->toSecsSinceEpoch(), update.validUntil->toSecsSinceEpoch());
  EXPECT_EQ(merged.status, QStringLiteral("expired"));
}

TEST_F(ActivatedKeysStoreTest, WritesStartedTogetherAllLand) {
  ActivatedKeysStore store(open());
  QEventLoop loop;
  int done = 0;
  for (const char* id : {"key-1", "key-2", "key-3", "key-4"}) {
    // All four upserts start before any of them finishes. The count of four afterwards shows that
    // no write overwrote another's record.
    async::spawn(nullptr, store.upsert(key(id)), [&](Status st) {
      EXPECT_TRUE(st);
      if (++done == 4) loop.quit();
    });
  }
  // The loop runs only if a write is still pending. Calling quit before exec has no effect, so
  // exec would otherwise wait with nothing left to end it.
  if (done < 4) loop.exec();
  EXPECT_EQ(store.readAll().size(), 4);
}

TEST_F(ActivatedKeysStoreTest, PruneRemovesOnlyRevokedKeysLastSeenOverThirtyDaysAgo) {
  ActivatedKeysStore store(open());
  // Only revoked-31 is both revoked and last seen more than thirty days ago. Expired and active
  // keys stay however old they are, and the survivors keep their order.
  for (const auto& k : {key("revoked-31", "revoked", 31), key("revoked-29", "revoked", 29),
                        key("expired-90", "expired", 90), key("active-400", "active", 400)}) {
    ASSERT_TRUE(async::waitFor(store.upsert(k)));
  }
  // The result holds the number of keys removed.
  auto removed = async::waitFor(store.pruneRevokedOlderThan());
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1);
  QStringList left;
  for (const auto& k : store.readAll()) left << k.accessKeyId;
  EXPECT_EQ(left, (QStringList{"revoked-29", "expired-90", "active-400"}));
}

TEST_F(ActivatedKeysStoreTest, PruneWithNothingToRemoveDoesNotWrite) {
  // Raw JSON text as the preference's value, with a single record that has no dates.
  writePreference("[{\"access_key_id\":\"key-1\",\"status\":\"active\"}]");
  auto before = std::filesystem::last_write_time(file());
  // The file time is moved an hour back, so a rewrite during the test would show as a changed time
  // even on a coarse clock.
  std::filesystem::last_write_time(file(), before - std::chrono::hours(1));
  before = std::filesystem::last_write_time(file());
  ActivatedKeysStore store(open());
  auto removed = async::waitFor(store.pruneRevokedOlderThan());
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0);
  // An unchanged time means the prune did not rewrite the file.
  EXPECT_EQ(std::filesystem::last_write_time(file()), before);
}

TEST_F(ActivatedKeysStoreTest, ABrokenStoreReadsAsEmptyAndBadItemsAreSkipped) {
  // Each value is written as the preference, replacing the file. The number is how many keys
  // readAll should return.
  const std::pair<json, int> cases[] = {
      {json("not json"), 0},
      {json("{\"access_key_id\":\"key-1\"}"), 0},  // an object, not an array
      {json(""), 0},
      {json(42), 0},  // not a text at all
      {json("[1, \"x\", {\"status\":\"active\"}, {\"access_key_id\":\"\"}, {\"access_key_id\":\"key-1\","
            "\"activated_at\":\"yesterday\",\"valid_until\":\"soon\"}]"),
       1},
  };
  // In the last case only the object with a non-empty access_key_id survives. The number, the
  // string, the object without an id and the one with an empty id are dropped.
  for (const auto& [value, count] : cases) {
    writePreference(value);
    ActivatedKeysStore store(open());
    auto all = store.readAll();
    ASSERT_EQ(all.size(), count) << value.dump();
    if (count == 0) continue;
    // Unparsable dates: activation reads as now, valid-until as absent; status "active".
    EXPECT_LE(std::abs(all.front().activatedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_FALSE(all.front().validUntil);
    EXPECT_EQ(all.front().status, QStringLiteral("active"));
  }
}

TEST_F(ActivatedKeysStoreTest, AWriteThatNeverLandsFailsAfterThreeAttemptsAndLaterWritesStillRun) {
  // A preferences file that is not a JSON object refuses every write, so the store's
  // verified write cannot succeed.
  std::ofstream(file()) << "[]";
  // The store shares this PreferencesStore, so the reload below is seen by the store as well.
  auto prefs = open();
  ActivatedKeysStore store(prefs);
  Status st = async::waitFor(store.upsert(key("key-1")));
  ASSERT_FALSE(st);
  // The error text names the preference key and the three attempts of the verified write.
  EXPECT_NE(st.error().to_string().find("ActivatedKeysStore: failed to persist \"qor.keys.activated\" after 3 attempts"),
            std::string::npos)
      << st.error().to_string();
  // The chain goes on: once the file is usable again, the next write lands.
  std::ofstream(file()) << "{}";
  // reload makes the shared PreferencesStore read the now usable file before the next write.
  ASSERT_TRUE(prefs->reload());
  EXPECT_TRUE(async::waitFor(store.upsert(key("key-2"))));
  // Only key-2 is present: the failed key-1 write left nothing behind.
  EXPECT_EQ(store.readAll().size(), 1);
}

}  // namespace
}  // namespace qor::access
