// The key catalog: the merge rules on their own (a table of the session's key and its
// code), and the whole catalog against the stand-in service with a realistic mix of
// server keys and keys this device remembers.
#include "core/access/key_catalog.h"

#include "account_fixture.h"

namespace qor::account::test {
namespace {

using access::KeyCatalogEntry;
using access::KeyOrigin;
using access::LocalActivatedKey;

// Dates are taken relative to the current UTC time, so expired and still-valid keys stay that way
// whenever the test runs.
QDateTime inDays(int days) { return QDateTime::currentDateTimeUtc().addDays(days); }

// Builds a key as the device store holds it; the activation and last-seen times are fixed, so only
// id, status, validity and code vary between callers.
LocalActivatedKey remembered(const QString& id, const char* status, std::optional<QDateTime> until,
                             std::optional<QString> code = std::nullopt) {
  LocalActivatedKey key;
  key.accessKeyId = id;
  key.status = QString::fromUtf8(status);
  key.validUntil = until;
  key.code = code;
  key.activatedAt = inDays(-40);
  key.lastSeenAt = inDays(-2);
  return key;
}

// Every server key gets the plan "month". The bound-device record exists only when boundHere is
// given, and its last field carries that flag; nullopt leaves the key with no bound-device data at
// all.
api::MeKey serverKey(const QString& id, const char* status, QDateTime until, bool current = false,
                     std::optional<bool> boundHere = std::nullopt) {
  api::MeKey key;
  key.accessKeyId = id;
  key.status = QString::fromUtf8(status);
  key.plan = QStringLiteral("month");
  key.validUntil = until;
  key.isCurrent = current;
  if (boundHere) key.boundDevice = api::MeKeyBoundDevice{QStringLiteral("windows"), {}, {}, *boundHere};
  return key;
}

// Both the loaded and the local-only state carry entries, and any other state yields the static
// empty list. Callers can therefore size and index the result whatever state the catalog is in,
// and the returned reference stays valid.
const QList<KeyCatalogEntry>& entriesOf(const access::KeyCatalogState& state) {
  static const QList<KeyCatalogEntry> none;
  if (const auto* loaded = std::get_if<access::KeyCatalogLoaded>(&state)) return loaded->entries;
  if (const auto* local = std::get_if<access::KeyCatalogLocalOnly>(&state)) return local->entries;
  return none;
}

TEST(KeyCatalogMerge, TheSessionsKeyIsListedEvenWhenNobodyElseKnowsIt) {
  struct Case {
    const char* name;
    const char* accessCode;
    std::optional<QString> bindingCode;
    access::AccessBindingStatus binding;
    std::optional<QString> code;
    const char* status;
  };
  // The status follows the binding, except that a still-validating binding is expected to show
  // "active". The code comes from the binding when it has one, otherwise from the session. The
  // sign-in without a code and the revoked case are expected to end with no code.
  const Case cases[] = {
      {"code from the binding", "QOR-SESS-IONC-ODE2", QStringLiteral("QOR-BIND-INGC-ODE2"),
       access::AccessBindingStatus::active, QStringLiteral("QOR-BIND-INGC-ODE2"), "active"},
      {"code from the session", "QOR-SESS-IONC-ODE2", QString(), access::AccessBindingStatus::expired,
       QStringLiteral("QOR-SESS-IONC-ODE2"), "expired"},
      {"Telegram sign-in without a code", "TG_LOGIN", std::nullopt, access::AccessBindingStatus::inactive,
       std::nullopt, "inactive"},
      {"revoked", "", std::nullopt, access::AccessBindingStatus::revoked, std::nullopt, "revoked"},
      {"still validating", "QOR-SESS-IONC-ODE2", std::nullopt, access::AccessBindingStatus::validating,
       QStringLiteral("QOR-SESS-IONC-ODE2"), "active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage::PersistedSession session;
    session.accessKeyId = QStringLiteral("key-s");
    session.accessCode = QString::fromUtf8(c.accessCode);
    access::AccessBinding binding{c.binding, std::nullopt, std::nullopt, c.bindingCode, std::nullopt};
    // No local and no server keys are passed, so the single entry can only come from the session
    // and binding.
    auto merged = access::mergeKeyCatalog({}, {}, session, binding);
    const auto& entries = entriesOf(merged.state);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].origin, KeyOrigin::session);
    EXPECT_TRUE(entries[0].isCurrent);
    // The test expects "monthly" with no date, even when no plan or validity is supplied.
    EXPECT_EQ(entries[0].plan, QStringLiteral("monthly"));
    EXPECT_EQ(entries[0].code, c.code);
    EXPECT_EQ(entries[0].status, QString::fromUtf8(c.status));
    EXPECT_FALSE(entries[0].validUntil);
    // An entry may count as expired only in the case whose status is "expired".
    EXPECT_FALSE(entries[0].isExpired() && c.status != std::string("expired"));
  }
  // A session without a key adds nothing.
  storage::PersistedSession keyless;
  // Only a code is set, with no access key id, and this is expected to add no entry.
  keyless.accessCode = QStringLiteral("TG_LOGIN");
  EXPECT_TRUE(entriesOf(access::mergeKeyCatalog({}, {}, keyless, {}).state).isEmpty());
}

TEST(KeyCatalogMerge, OnlyKeysOfThisDeviceAreRememberedAndServerValuesWin) {
  const QList<LocalActivatedKey> local = {
      remembered("known", "active", inDays(5), QStringLiteral("QOR-LOCA-LCOD-E234")),
  };
  access::ServerKeys server;
  server.keys = {serverKey("known", "expired", inDays(-1)),                  // stored: refreshed locally
                 serverKey("current", "active", inDays(30), true),          // current: remembered
                 serverKey("here", "active", inDays(10), false, true),      // bound here: remembered
                 serverKey("elsewhere", "active", inDays(20), false, false)};  // not ours
  // No session and an empty binding are passed, so every entry comes from the local or server
  // list.
  auto merged = access::mergeKeyCatalog(local, server, std::nullopt, {});
  QStringList remember;
  for (const auto& k : merged.toRemember) remember << k.accessKeyId;
  // The expected list keeps the server's order and leaves out "elsewhere", which is neither
  // current nor bound to this device.
  EXPECT_EQ(remember, (QStringList{"known", "current", "here"}));
  const auto& entries = entriesOf(merged.state);
  auto known = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.accessKeyId == "known"; });
  ASSERT_NE(known, entries.end());
  EXPECT_EQ(known->origin, KeyOrigin::remoteAndLocal);
  EXPECT_EQ(known->status, QStringLiteral("expired"));
  EXPECT_EQ(known->code, QStringLiteral("QOR-LOCA-LCOD-E234"));  // the server did not reveal one
  // The server's past validity and "expired" status override the local five-day "active" record,
  // while the local code survives.
  EXPECT_TRUE(known->isExpired());
}

class KeyCatalogTest : public AccountFixture {};

// The mix a user with a few years of keys has: the current key, an expired one on this
// device, one active on another device, a revoked one this device still remembers, and
// two that only this device remembers.
TEST_F(KeyCatalogTest, MergesAndSortsServerAndLocalKeys) {
  json s = signInAndRestore({{"telegram_user_id", "5"}, {"valid_until", "2027-03-01T00:00:00Z"}});
  // addKey creates keys through the control endpoint, using the session token saved at sign-in.
  json expiredHere = addKey({{"bound_to", "this"}, {"status", "expired"}, {"valid_until", "2026-01-01T00:00:00Z"}});
  json activeElsewhere = addKey({{"bound_to", "other"}, {"valid_until", "2027-06-01T00:00:00Z"}});
  json revoked = addKey({{"status", "revoked"}, {"valid_until", "2026-05-01T00:00:00Z"}});
  auto& store = *root_->activatedKeys();
  const QDateTime dec2026 = QDateTime::fromString(QStringLiteral("2026-12-01T00:00:00Z"), Qt::ISODate);
  // The revoked key is remembered locally as active with a code. The server should override the
  // status. The undated and dated keys exist only on this device.
  for (const auto& k : {remembered(QString::fromStdString(revoked["access_key_id"]), "active", std::nullopt,
                                   QStringLiteral("QOR-REVO-KEDC-ODE2")),
                        remembered(QStringLiteral("local-undated"), "active", std::nullopt),
                        remembered(QStringLiteral("local-expired"), "expired", dec2026)}) {
    ASSERT_TRUE(async::waitFor(store.upsert(k)));
  }

  auto& catalog = accounts().keyCatalog();
  // First merge: this device's server keys are written to the local store, and that write is
  // queued.
  async::waitFor(catalog.refresh());
  // The first merge wrote this device's server keys to the local store; from the next
  // one on they are known on both sides.
  settle();
  // Second merge, after the writes above have landed, so those keys now count as known on both
  // sides.
  async::waitFor(catalog.refresh());
  const auto* loaded = std::get_if<access::KeyCatalogLoaded>(&catalog.state());
  ASSERT_NE(loaded, nullptr);

  struct Expected {
    std::string id;
    KeyOrigin origin;
    const char* status;
    bool current;
  };
  // The expected order puts the current key first. The rest are grouped as active, then expired,
  // then revoked. Within a group, an entry with no date comes first and a later valid-until comes
  // before an earlier one; for example, the local expired key sorts before expiredHere.
  const std::vector<Expected> expected = {
      {s["access_key_id"], KeyOrigin::remoteAndLocal, "active", true},
      {"local-undated", KeyOrigin::localOnly, "active", false},  // no date sorts before any date
      {activeElsewhere["access_key_id"], KeyOrigin::remoteOnly, "active", false},
      {"local-expired", KeyOrigin::localOnly, "expired", false},  // later valid-until first
      {expiredHere["access_key_id"], KeyOrigin::remoteAndLocal, "expired", false},
      {revoked["access_key_id"], KeyOrigin::remoteAndLocal, "revoked", false},
  };
  ASSERT_EQ(loaded->entries.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const KeyCatalogEntry& e = loaded->entries[static_cast<qsizetype>(i)];
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(text(e.accessKeyId), expected[i].id);
    EXPECT_EQ(e.origin, expected[i].origin);
    EXPECT_EQ(e.status, QString::fromUtf8(expected[i].status));
    EXPECT_EQ(e.isCurrent, expected[i].current);
  }
  // The current entry shows the session's access code.
  EXPECT_EQ(loaded->entries[0].code, saved_.accessCode);
  // The undated local key has no server record and is still expected to show the plan "monthly".
  EXPECT_EQ(loaded->entries[1].plan, QStringLiteral("monthly"));

  // Keys of this device went into the local store; the one on another device did not.
  QStringList stored;
  for (const auto& k : store.readAll()) stored << k.accessKeyId;
  EXPECT_TRUE(stored.contains(QString::fromStdString(s["access_key_id"])));
  EXPECT_TRUE(stored.contains(QString::fromStdString(expiredHere["access_key_id"])));
  EXPECT_FALSE(stored.contains(QString::fromStdString(activeElsewhere["access_key_id"])));
  // The stored record of the revoked key is updated from the server's status, even though it was
  // remembered as "active".
  EXPECT_EQ(store.find(QString::fromStdString(revoked["access_key_id"]))->status, QStringLiteral("revoked"));
}

TEST_F(KeyCatalogTest, ARevokedKeyOnTheServerReachesTheCatalogOnTheNextRefresh) {
  json s = signInAndRestore({{"telegram_user_id", "5"}});
  auto& catalog = accounts().keyCatalog();
  async::waitFor(catalog.refresh());
  ASSERT_EQ(entriesOf(catalog.state()).front().status, QStringLiteral("active"));
  // The key is revoked on the server side only; the catalog must pick this up without any local
  // change.
  control("/keys/revoke", {{"access_key_id", s["access_key_id"]}});
  async::waitFor(catalog.refresh());
  EXPECT_EQ(entriesOf(catalog.state()).front().status, QStringLiteral("revoked"));
  // The refresh also writes the new status into the device's key store.
  EXPECT_EQ(root_->activatedKeys()->find(QString::fromStdString(s["access_key_id"]))->status,
            QStringLiteral("revoked"));
}

TEST_F(KeyCatalogTest, AServerFailureShowsThisDevicesKeysWithTheError) {
  json s = signInAndRestore({{"telegram_user_id", "5"}});
  ASSERT_TRUE(async::waitFor(root_->activatedKeys()->upsert(
      remembered(QStringLiteral("local-1"), "active", inDays(3)))));
  // The key list answers 503 with a reason three times, so the refresh below sees the failure.
  control("/script", {{"path", "/me/keys"}, {"status", 503}, {"body", {{"reason", "maintenance"}}}, {"times", 3}});
  auto& catalog = accounts().keyCatalog();
  async::waitFor(catalog.refresh());
  // The failure keeps the local entries and carries the error typed as service-unavailable.
  const auto* local = std::get_if<access::KeyCatalogLocalOnly>(&catalog.state());
  ASSERT_NE(local, nullptr);
  ASSERT_NE(std::get_if<api::MeServiceUnavailableError>(&local->error), nullptr);
  // The session key is expected with origin session, because no successful merge ever stored it
  // locally; "local-1" follows it.
  ASSERT_EQ(local->entries.size(), 2);
  EXPECT_EQ(text(local->entries[0].accessKeyId), s["access_key_id"]);  // from the session, current
  EXPECT_EQ(local->entries[0].origin, KeyOrigin::session);
  EXPECT_EQ(local->entries[1].accessKeyId, QStringLiteral("local-1"));
  EXPECT_EQ(local->entries[1].origin, KeyOrigin::localOnly);
}

// Signed out (a full sign-out keeps the device's keys), the catalog lists those keys as
// loaded without asking the service, which would only refuse.
TEST_F(KeyCatalogTest, SignedOutItListsThisDevicesKeysWithoutAskingTheService) {
  // No sign-in happens in this test, so the catalog runs signed out.
  ASSERT_TRUE(async::waitFor(root_->activatedKeys()->upsert(
      remembered(QStringLiteral("local-1"), "active", inDays(3)))));
  auto& catalog = accounts().keyCatalog();
  async::waitFor(catalog.refresh());
  settle();
  const auto* loaded = std::get_if<access::KeyCatalogLoaded>(&catalog.state());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->entries.size(), 1);
  EXPECT_EQ(loaded->entries[0].accessKeyId, QStringLiteral("local-1"));
  EXPECT_EQ(loaded->entries[0].origin, KeyOrigin::localOnly);
  // The count of zero shows the key list was never requested.
  EXPECT_EQ(calls("/me/keys"), 0);
}

TEST_F(KeyCatalogTest, ABindingChangeMergesAgain) {
  // The session starts without a key, so the first catalog is empty.
  signInAndRestore({{"telegram_user_id", "5"}, {"with_key", false}});
  auto& catalog = accounts().keyCatalog();
  async::waitFor(catalog.refresh());
  EXPECT_TRUE(entriesOf(catalog.state()).isEmpty());
  // A key the server did not list yet, known only from the session after a redeem.
  storage::PersistedSession redeemed = saved_;
  redeemed.accessKeyId = QStringLiteral("key-new");
  redeemed.accessCode = QStringLiteral("QOR-NEWK-EYCO-DE23");
  // The session is replaced and then the binding is set; neither calls refresh, so the merge below
  // can only come from the controller reacting to these changes.
  root_->sessionSnapshot().set(redeemed);
  root_->accessBinding().set({access::AccessBindingStatus::active, QStringLiteral("yearly"),
                                           inDays(365), std::nullopt, std::nullopt});
  // The merge happens through the controller's own signal, so the test waits for the single entry
  // rather than awaiting a refresh.
  ASSERT_TRUE(waitUntil(&catalog, &account::KeyCatalogController::stateChanged,
                        [&] { return entriesOf(catalog.state()).size() == 1; }));
  // Any further queued merge is allowed to run, so the checks see the final entry.
  settle();
  const KeyCatalogEntry& entry = entriesOf(catalog.state()).front();
  EXPECT_EQ(entry.origin, KeyOrigin::session);
  // The plan shown comes from the binding set above.
  EXPECT_EQ(entry.plan, QStringLiteral("yearly"));
  EXPECT_EQ(entry.code, QStringLiteral("QOR-NEWK-EYCO-DE23"));
}

}  // namespace
}  // namespace qor::account::test
