/*
 * Checks the VPN notification service against fake notifier, window and VPN. The service is
 * expected to initialise the notifier with the app's identity. It should show a notification only
 * when the kind of VPN state changes while the window is hidden, and never for the state found at
 * start. When the notifier fails to start, it turns itself off and logs a warning. Connected and
 * error states each carry a fixed notification id taken from vpnNotificationId.
 */
#include <gtest/gtest.h>

#include "desktop/vpn_notification_service.h"
#include "desktop_fakes.h"

namespace qor::desktop {
namespace {
using testing::EventLog;
using testing::FakeNotifier;
using testing::FakeVpn;
using testing::FakeWindow;
using Shown = FakeNotifier::Shown;

// The id comes from the state kind, so an error with any message maps to kErrorId. The test only
// requires the two ids to differ.
const int kConnectedId = vpnNotificationId(vpn::VpnConnected{});
const int kErrorId = vpnNotificationId(vpn::VpnError{});

struct NotifyFixture : ::testing::Test {
  EventLog events;
  FakeVpn vpn{events};
  FakeWindow window{events};
  FakeNotifier notifier;
  client::NetworkLog log;
  std::unique_ptr<VpnNotificationService> service;

  void start() {
    service = std::make_unique<VpnNotificationService>(
        VpnNotificationService::Parts{&notifier, &window, &vpn, NotificationIdentity{}, &log});
    service->init();
  }
};

TEST_F(NotifyFixture, StartsWithTheAppsIdentity) {
  start();
  ASSERT_TRUE(notifier.identity);
  EXPECT_EQ(notifier.identity->appName, "QOR VPN");
  EXPECT_EQ(notifier.identity->appUserModelId, "QOR.QOR_Client");
  EXPECT_EQ(notifier.identity->activatorGuid, "5f37c9b1-7c3a-4a1d-9c4f-2a55f0b1c2e0");
  EXPECT_NE(kConnectedId, kErrorId);
}

TEST_F(NotifyFixture, AnnouncesEachChangeOfKindOnlyWhileTheWindowIsHidden) {
  struct Row {
    const char* name;
    bool visible;
    std::vector<vpn::VpnState> changes;
    std::vector<Shown> shown;
  };
  // Two errors in a row give one notification, because the second is the same kind. In these rows,
  // connecting, disconnecting and idle produce none.
  const std::vector<Row> rows{
      {"a failed connect while hidden, twice in a row",
       false,
       {vpn::VpnConnecting{}, vpn::VpnError{vpn::VpnErrorKind::profileFetch, "Нет сети"}, vpn::VpnError{vpn::VpnErrorKind::profileFetch, "Нет сети снова"}},
       {{kErrorId, "QOR VPN", "Сбой: Нет сети"}}},
      {"connecting while hidden",
       false,
       {vpn::VpnConnecting{}, vpn::VpnConnected{}},
       {{kConnectedId, "QOR VPN", "Подключено"}}},
      {"connecting while visible", true, {vpn::VpnConnecting{}, vpn::VpnConnected{}}, {}},
      {"each kind keeps its id",
       false,
       {vpn::VpnError{vpn::VpnErrorKind::profileFetch, "a"}, vpn::VpnConnected{}, vpn::VpnDisconnecting{}, vpn::VpnIdle{}, vpn::VpnError{vpn::VpnErrorKind::profileFetch, "b"}},
       {{kErrorId, "QOR VPN", "Сбой: a"}, {kConnectedId, "QOR VPN", "Подключено"}, {kErrorId, "QOR VPN", "Сбой: b"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fixture is reused across rows, so shown is cleared and the state reset to idle before
    // start() replaces the previous service.
    notifier.shown.clear();
    vpn.state().set(vpn::VpnIdle{});
    start();
    // Visibility is set after start and still governs the result, so the service must read it at
    // each change, not once at init.
    window.visible = row.visible;
    for (const vpn::VpnState& s : row.changes) vpn.state().set(s);
    EXPECT_EQ(notifier.shown, row.shown);
  }
}

TEST_F(NotifyFixture, TheStateAtStartIsNeverAnnounced) {
  vpn.state().set(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "старый сбой"});
  window.visible = false;
  start();
  EXPECT_TRUE(notifier.shown.empty());
  vpn.state().set(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "новый сбой"});
  // The error found at start is not announced, yet the first change after start is, even though an
  // error follows an error.
  EXPECT_EQ(notifier.shown, (std::vector<Shown>{{kErrorId, "QOR VPN", "Сбой: новый сбой"}}))
      << "the first change after start is news even of the same kind";
}

TEST_F(NotifyFixture, AWindowThatCannotBeAskedCountsAsVisible) {
  // isVisible then returns nullopt, which the service must treat as visible and so stay silent.
  window.answers = false;
  start();
  vpn.state().set(vpn::VpnConnected{});
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(NotifyFixture, AFailedInitTurnsNotificationsOffQuietly) {
  // With init failing, started() must be false, later changes must show nothing, and a warning
  // entry must be logged.
  notifier.failure = QStringLiteral("no notification service on the session bus");
  window.visible = false;
  start();
  EXPECT_FALSE(service->started());
  vpn.state().set(vpn::VpnConnected{});
  EXPECT_TRUE(notifier.shown.empty());
  ASSERT_FALSE(log.entries().isEmpty());
  EXPECT_EQ(log.entries().last().level, client::NetworkLogLevel::warn);
}

}  // namespace
}  // namespace qor::desktop
