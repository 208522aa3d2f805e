// The profile tab's view model over fixed states: which cards each profile state shows
// (a card with nothing to show is hidden), and how "Мои ключи" reads the catalog.
#include <gtest/gtest.h>

#include "features/profile/models/profile_screen_model.h"

namespace qor::profile {
namespace {

// A fixed clock passed to every setInputs call, so remaining-time and term texts do not depend on
// when the test runs; the key fixtures below also derive their dates from it.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

// Builds a session that always has a token and a key id. The telegram flag adds a Telegram id and
// username. The oauth flag adds a Google account with an email and a picture served over plain
// HTTP, and the avatar test relies on that picture being rejected.
storage::PersistedSession session(bool telegram, bool oauth) {
  storage::PersistedSession s;
  s.sessionToken = "t";
  s.accessKeyId = "key1aaaaaa";
  if (telegram) {
    s.telegramUserId = QStringLiteral("42");
    s.telegramUsername = QStringLiteral("anna");
  }
  if (oauth) {
    s.userId = QStringLiteral("u1");
    s.accountProvider = QStringLiteral("google");
    s.accountEmail = QStringLiteral("anna@example.org");
    s.accountPicture = QStringLiteral("http://example.org/a.png");
  }
  return s;
}

// Table-driven: each row pairs a fetch state and an optional session with the expected body name
// and seven card flags.
TEST(ProfileScreenModel, ShowsTheCardsOfEachProfileState) {
  struct Row {
    const char* name;
    account::ProfileFetchState profile;
    std::optional<storage::PersistedSession> session;
    const char* body;
    // Rows are filled by position, so each row's booleans must follow exactly this field order.
    bool identity, nonTg, telegram, noKey, summary, sessions, danger;
  };
  // In these rows only the Google session shows identity and the danger zone. A key-only session
  // raises the non-Telegram warning. Loading and error hide summary and sessions even when a
  // session is present.
  const Row rows[] = {
      {"no session", account::ProfileLoaded{}, std::nullopt, "loaded", false, false, false, false, true, true, false},
      {"key only", account::ProfileLoaded{}, session(false, false), "loaded", false, true, false, false, true, true,
       false},
      {"telegram", account::ProfileLoaded{}, session(true, false), "loaded", false, false, true, false, true, true,
       false},
      {"google", account::ProfileLoaded{}, session(false, true), "loaded", true, false, false, false, true, true,
       true},
      {"telegram only", account::ProfileTgOnly{}, session(true, false), "tgOnly", false, false, true, true, false,
       false, false},
      {"loading", account::ProfileLoading{}, session(true, true), "loading", true, false, false, false, false, false,
       false},
      {"error", account::ProfileError{api::MeServiceUnavailableError{}}, session(true, false), "error", false, false,
       false, false, false, false, false},
  };
  for (const Row& row : rows) {
    // A fresh model for each row keeps one row's state from leaking into the next. Empty actions
    // suffice because no row copies anything.
    ProfileScreenModel model({});
    ProfileInputs inputs;
    inputs.profile = row.profile;
    inputs.session = row.session;
    model.setInputs(inputs, kNow);
    // The row name is streamed into each failure message, so a failing expectation names its row.
    EXPECT_EQ(model.body(), row.body) << row.name;
    EXPECT_EQ(model.showIdentity(), row.identity) << row.name;
    EXPECT_EQ(model.showNonTgWarning(), row.nonTg) << row.name;
    EXPECT_EQ(model.showTelegramCard(), row.telegram) << row.name;
    EXPECT_EQ(model.showNoKeyCard(), row.noKey) << row.name;
    EXPECT_EQ(model.showSummary(), row.summary) << row.name;
    EXPECT_EQ(model.showSessions(), row.sessions) << row.name;
    EXPECT_EQ(model.showDangerZone(), row.danger) << row.name;
  }
}

TEST(ProfileScreenModel, IdentityShowsAnAvatarOnlyOverHttpsAndTheLetterOtherwise) {
  ProfileScreenModel model({});
  ProfileInputs inputs;
  inputs.profile = account::ProfileLoaded{};
  inputs.session = session(false, true);
  model.setInputs(inputs, kNow);
  // The session's picture is plain HTTP here, so the URL stays empty and the letter is taken from
  // the provider instead.
  EXPECT_TRUE(model.avatarUrl().isEmpty()) << "a picture over plain HTTP is not loaded";
  EXPECT_EQ(model.avatarLetter(), "G");
  EXPECT_EQ(model.identityName(), "anna@example.org");
  EXPECT_EQ(model.identitySubtitle(), "Вход через Google");
  // With HTTPS the URL passes through unchanged. With the email removed, the name falls back to
  // the provider label.
  inputs.session->accountPicture = QStringLiteral("https://example.org/a.png");
  inputs.session->accountEmail.reset();
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.avatarUrl(), "https://example.org/a.png");
  EXPECT_EQ(model.identityName(), "Google");
}

// One model is reused across setInputs calls, which also checks that a later call fully replaces
// the earlier state.
TEST(ProfileScreenModel, ErrorViewTelegramCardAndSummaryReadTheirStates) {
  ProfileScreenModel model({});
  ProfileInputs inputs;
  // A forbidden error with reason no_assignment has its own error title; no session is needed for
  // it.
  inputs.profile = account::ProfileError{api::MeForbiddenError{QStringLiteral("no_assignment")}};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.errorTitle(), "Готовим доступ");

  inputs.profile = account::ProfileLoaded{};
  inputs.session = session(true, false);
  api::MeKey key;
  // Twenty-two identical linked keys check the count text, whose noun form depends on the number.
  inputs.linkedKeys = account::LinkedKeysLoaded{QList<api::MeKey>(22, key)};
  inputs.binding.status = access::AccessBindingStatus::expired;
  inputs.binding.plan = QStringLiteral("yearly");
  // The test expects this validUntil back as day.month.year. Together with the expired status, it
  // is expected to give the warning tone.
  inputs.binding.validUntil = QDateTime(QDate(2026, 3, 5), QTime(6, 7), Qt::UTC);
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.telegramTitle(), "@anna");
  EXPECT_EQ(model.telegramSubtitle(), "Привязано 22 ключа · восстановятся при переустановке");
  EXPECT_EQ(model.summaryChip(), "Истёк");
  EXPECT_EQ(model.summaryTone(), "warning");
  EXPECT_EQ(model.summaryPlan(), "Год");
  EXPECT_EQ(model.termLabel(), "Истёк");
  EXPECT_EQ(model.termDate(), "05.03.2026");
}

// Builds a remote-only entry whose server key is monthly, active, received as a gift and activated
// by a named Telegram user. It is bound to a Windows device with its last field true, which the
// tile words as this device and online.
access::KeyCatalogEntry serverEntry(const QString& id, bool current) {
  api::MeKey key;
  key.accessKeyId = id;
  key.isCurrent = current;
  key.plan = QStringLiteral("monthly");
  key.status = QStringLiteral("active");
  // The extra minute keeps the remainder strictly above three days, so the expected three-day text
  // does not sit on a boundary.
  key.validUntil = kNow.addDays(3).addSecs(60);
  key.code = QStringLiteral("QOR-7KQ3-M9XD-4HPT");
  key.linkKind = QStringLiteral("gift_received");
  key.boundDevice = api::MeKeyBoundDevice{QStringLiteral("windows"), std::nullopt, kNow.addSecs(-30), true};
  key.activator = api::MeKeyActivator{QStringLiteral("42"), std::nullopt, QStringLiteral("Анна")};
  access::KeyCatalogEntry e;
  e.accessKeyId = id;
  e.origin = access::KeyOrigin::remoteOnly;
  e.serverKey = key;
  return e;
}

// A local-only entry carries just an id and no server key; the test expects the title to take the
// id's last six characters, so "abcdef123456" becomes "Ключ 123456".
access::KeyCatalogEntry localEntry(const QString& id) {
  access::KeyCatalogEntry e;
  e.accessKeyId = id;
  e.origin = access::KeyOrigin::localOnly;
  return e;
}

TEST(ProfileScreenModel, MyKeysListsServerTilesThenLocalOnesAndFlagsAStaleList) {
  ProfileScreenModel model({});
  ProfileInputs inputs;
  inputs.profile = account::ProfileLoaded{};
  // One server entry and one local entry: the server entry becomes a tile in serverKeys and the
  // local entry a row in localKeys.
  inputs.catalog = access::KeyCatalogLoaded{{serverEntry("k1", true), localEntry("abcdef123456")}};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.keysState(), "list");
  // ASSERT stops the test before tile 0 is indexed if the list is empty.
  ASSERT_EQ(model.serverKeys()->count(), 1);
  const auto* tiles = model.serverKeys();
  EXPECT_EQ(tiles->value(0, "title"), "QOR-7KQ3-M9XD-4HPT");
  EXPECT_EQ(tiles->value(0, "icon"), "card_giftcard");
  EXPECT_EQ(tiles->value(0, "subtitle"), "Месяц · осталось 3 дня");
  EXPECT_EQ(tiles->value(0, "device"), "Windows · это устройство · онлайн");
  EXPECT_EQ(tiles->value(0, "activator"), "Активирован: Анна");
  EXPECT_EQ(tiles->value(0, "pill"), "Текущий");
  EXPECT_EQ(model.localKeys()->value(0, "title"), "Ключ 123456");
  EXPECT_FALSE(model.keysStale());

  // A local-only catalog that carries a network error still shows the list, but flags it as stale.
  inputs.catalog = access::KeyCatalogLocalOnly{{localEntry("abcdef123456")}, api::MeNetworkError{}};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.keysState(), "list");
  EXPECT_TRUE(model.keysStale()) << "local keys listed after a server failure";

  // With no local keys and the same error, the keys area switches to the error state with the
  // network message.
  inputs.catalog = access::KeyCatalogLocalOnly{{}, api::MeNetworkError{}};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.keysState(), "error");
  EXPECT_EQ(model.keysError(), "Нет связи с сервером.");

  // A loaded catalog with no entries counts as empty, not as an error.
  inputs.catalog = access::KeyCatalogLoaded{};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.keysState(), "empty");
}

TEST(ProfileScreenModel, CopiesGoThroughTheClipboardServiceWithTheirNotices) {
  QStringList copied;
  ProfileActions actions;
  // Records each copy as "text / notice", so one list checks both the copied value and the notice
  // in order.
  actions.copy = [&](const QString& text, const QString& notice) { copied << text + " / " + notice; };
  ProfileScreenModel model(actions);
  ProfileInputs inputs;
  // Only the binding code is set. copyCurrentKey is expected to copy it with the key notice, while
  // copyCode copies its argument with the code notice.
  inputs.binding.code = QStringLiteral("QOR-AAAA-BBBB-CCCC");
  model.setInputs(inputs, kNow);
  model.copyCurrentKey();
  model.copyCode(QStringLiteral("QOR-DDDD-EEEE-FFFF"));
  EXPECT_EQ(copied, QStringList({"QOR-AAAA-BBBB-CCCC / Ключ скопирован", "QOR-DDDD-EEEE-FFFF / Код скопирован"}));
}

}  // namespace
}  // namespace qor::profile
