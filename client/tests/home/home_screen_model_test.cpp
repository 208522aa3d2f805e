// The home view model: what it shows for the watched states and which action each tap
// reaches.
#include <gtest/gtest.h>

#include "features/home/logic/home_screen_model.h"

namespace qor::home {
namespace {

using access::AccessBinding;
using access::AccessBindingStatus;
using access::KeyCatalogEntry;

// One fixed UTC instant serves both the inputs and every setInputs call, so the expiry texts are
// stable.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Each action appends a tag, plus the key id, sheet name or code where the action takes one, so a
// test can compare the whole ordered call list at once.
struct Recorder {
  QStringList calls;
  HomeActions actions() {
    HomeActions a;
    a.connect = [this] { calls << "connect"; };
    a.disconnect = [this] { calls << "disconnect"; };
    a.activateAndConnect = [this](const KeyCatalogEntry& e) { calls << "activate " + e.accessKeyId; };
    a.renewInBot = [this] { calls << "renew"; };
    a.openTelegram = [this] { calls << "telegram"; };
    a.openSheet = [this](const QString& sheet) { calls << "sheet " + sheet; };
    a.switchAccount = [this] { calls << "switchAccount"; };
    a.openProfile = [this] { calls << "profile"; };
    a.copyCode = [this](const QString& code) { calls << "copy " + code; };
    return a;
  }
};

// Active, with a code and 29 days 23 hours left, which the model words as осталось 29д.
AccessBinding activeBinding() {
  AccessBinding b;
  b.status = AccessBindingStatus::active;
  b.code = QStringLiteral("QOR-AAAA-BBBB-CCCC");
  b.validUntil = kNow.addSecs(29 * 86400 + 23 * 3600);
  return b;
}

// Every entry expires five days after kNow; only the id, status and code vary.
KeyCatalogEntry key(QString id, QString status, std::optional<QString> code) {
  KeyCatalogEntry e;
  e.accessKeyId = std::move(id);
  e.plan = QStringLiteral("monthly");
  e.status = std::move(status);
  e.code = std::move(code);
  e.validUntil = kNow.addDays(5);
  return e;
}

TEST(HomeScreenModel, DialTapsReachTheVpnControllerOnlyWhereTheTableSays) {
  Recorder recorder;
  HomeScreenModel model(recorder.actions());
  HomeInputs inputs;
  inputs.binding = activeBinding();
  // Six states in order. Only idle, connected and the retryable error lead to an action, giving
  // connect, disconnect, connect.
  const vpn::VpnState states[] = {vpn::VpnIdle{},          vpn::VpnConnecting{},
                                  vpn::VpnConnected{kNow}, vpn::VpnDisconnecting{},
                                  vpn::VpnError{vpn::VpnErrorKind::profileFetch, "x", true}, vpn::VpnError{vpn::VpnErrorKind::profileFetch, "x", false}};
  for (const vpn::VpnState& state : states) {
    inputs.vpn = state;
    model.setInputs(inputs, kNow);
    model.tapDial();
  }
  EXPECT_EQ(recorder.calls, (QStringList{"connect", "disconnect", "connect"}));
}

TEST(HomeScreenModel, ActiveLayoutShowsTheCurrentKeyErrorBannerAndMetricsByState) {
  Recorder recorder;
  HomeScreenModel model(recorder.actions());
  int changes = 0;
  // Counts change signals, to check later that an unchanged setInputs emits none.
  QObject::connect(&model, &HomeScreenModel::changed, [&] { ++changes; });
  HomeInputs inputs;
  inputs.binding = activeBinding();
  // A retryable error: the banner shows its message, and metrics stay hidden until the VPN is
  // connected.
  inputs.vpn = vpn::VpnError{vpn::VpnErrorKind::profileFetch, "Нет связи с сервером.", true};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.layout(), "active");
  EXPECT_TRUE(model.showCurrentKey());
  EXPECT_EQ(model.currentKeyExpiry(), "осталось 29д");
  EXPECT_TRUE(model.showErrorBanner());
  EXPECT_EQ(model.errorMessage(), "Нет связи с сервером.");
  EXPECT_FALSE(model.showMetrics());
  // No session is set in these inputs, and the account button offers login.
  EXPECT_EQ(model.accountButtonLabel(), "Войти");

  inputs.vpn = vpn::VpnConnected{kNow};
  model.setInputs(inputs, kNow);
  EXPECT_TRUE(model.showMetrics());
  EXPECT_EQ(model.connectedSince(), kNow);
  EXPECT_FALSE(model.showErrorBanner());
  EXPECT_EQ(model.backdropColour(), "#37E06A");

  const int before = changes;
  model.setInputs(inputs, kNow);  // nothing new: the view hears nothing
  EXPECT_EQ(changes, before);

  model.copyCurrentKey();
  model.tapAccountButton();
  model.switchKey();
  // copyCurrentKey passes the binding's code, and both the account button and switchKey open
  // sheets, by the names accountLogin and switchKey.
  EXPECT_EQ(recorder.calls, (QStringList{"copy QOR-AAAA-BBBB-CCCC", "sheet accountLogin", "sheet switchKey"}));
}

TEST(HomeScreenModel, ExpiredBindingShowsTheExpiredPanelOnlyWithADate) {
  // The actions are empty because this test only reads the model and never taps.
  HomeScreenModel model({});
  HomeInputs inputs;
  // Expired with no date gives the inactive layout, a warning glyph and no panel. Adding a date
  // turns the glyph to error and shows the panel with the Moscow-time text.
  inputs.binding.status = AccessBindingStatus::expired;
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.layout(), "inactive");
  EXPECT_EQ(model.heroGlyphColour(), "warning");
  EXPECT_FALSE(model.showExpiredPanel());
  inputs.binding.validUntil = QDateTime(QDate(2026, 3, 5), QTime(6, 7), Qt::UTC);
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.heroGlyphColour(), "error");
  EXPECT_TRUE(model.showExpiredPanel());
  EXPECT_EQ(model.expiryText(), "5 мар 09:07, MSK");
}

TEST(HomeScreenModel, KeyRowTapsActivateOrRenewAndNothingWhileAnActivationRuns) {
  Recorder recorder;
  HomeScreenModel model(recorder.actions());
  HomeInputs inputs;  // unbound: the no-key layout with its key list
  KeyCatalogEntry expired = key("k-expired", "expired", "QOR-DDDD-EEEE-FFFF");
  // Three rows: an active key with a code, an expired key, and an active key without a code.
  // Tapping them in turn activates the first, renews for the second and does nothing for the
  // third.
  inputs.catalog = access::KeyCatalogLoaded{{key("k-active", "active", "QOR-AAAA-BBBB-CCCC"), expired,
                                             key("k-nocode", "active", std::nullopt)}};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.layout(), "noKey");
  EXPECT_TRUE(model.showKeys());
  ASSERT_EQ(model.keys()->rowCount(), 3);
  for (int row = 0; row < 3; ++row) model.tapKey(row);
  EXPECT_EQ(recorder.calls, (QStringList{"activate k-active", "renew"}));

  recorder.calls.clear();
  // While k-active is activating, every row tap is ignored; that row's trailing shows the spinner,
  // and the expired row keeps renew.
  inputs.activation = redeem::KeyActivationInProgress{QStringLiteral("k-active")};
  model.setInputs(inputs, kNow);
  for (int row = 0; row < 3; ++row) model.tapKey(row);
  EXPECT_TRUE(recorder.calls.isEmpty());
  const auto trailing = [&](int row) {
    return model.keys()->data(model.keys()->index(row), KeyListModel::TrailingRole).toString();
  };
  EXPECT_EQ(trailing(0), "spinner");
  EXPECT_EQ(trailing(1), "renew");

  // A failed activation puts its text into keysError.
  inputs.activation = redeem::KeyActivationFailure{QStringLiteral("Ключ не найден на сервере.")};
  model.setInputs(inputs, kNow);
  EXPECT_EQ(model.keysError(), "Ключ не найден на сервере.");
}

TEST(HomeScreenModel, NoKeyLayoutOffersLoginOnlyWithAProviderAndNoTelegramIdentity) {
  HomeScreenModel model({});
  HomeInputs inputs;
  storage::PersistedSession session;
  inputs.session = session;
  // With only the second of the three provider flags set and no Telegram user id, login is
  // offered.
  inputs.providers = {false, true, false};
  model.setInputs(inputs, kNow);
  EXPECT_TRUE(model.showLogin());
  EXPECT_EQ(model.footerTitle(), "Что дальше?");
  // A Telegram identity hides login and changes the footer title; with no providers at all, login
  // stays hidden as well.
  inputs.session->telegramUserId = QStringLiteral("42");
  model.setInputs(inputs, kNow);
  EXPECT_FALSE(model.showLogin());
  EXPECT_EQ(model.footerTitle(), "Ждём ключ");
  inputs.session->telegramUserId.reset();
  inputs.providers = {false, false, false};
  model.setInputs(inputs, kNow);
  EXPECT_FALSE(model.showLogin());
}

}  // namespace
}  // namespace qor::home
