#include <gtest/gtest.h>

#include <QtDBus/QDBusConnection>
#include <QtTest/QTest>

#include "desktop/vpn_notification_service.h"
#include "desktop_fakes.h"
#include "notification_service_stand_in.h"
#include "session_bus.h"

namespace qor::desktop {
namespace {
using testing::EventLog;
using testing::FakeVpn;
using testing::FakeWindow;

const QString kService = QStringLiteral("org.freedesktop.Notifications");

struct DbusNotifications : ::testing::Test {
  // Shared by all tests in the suite and created once in SetUpTestSuite. A bus that failed to
  // start leaves an empty address, which SetUp reports as a failed assertion.
  static inline SessionBus* bus = nullptr;
  static void SetUpTestSuite() { bus = new SessionBus; }
  static void TearDownTestSuite() {
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    delete bus;
  }

  void SetUp() override {
    ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
    serviceBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(bus->address(), QStringLiteral("stand-in")));
    ASSERT_TRUE(serviceBus->isConnected());
    ASSERT_TRUE(serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &standIn,
                                           QDBusConnection::ExportAllSlots));
  }
  void TearDown() override {
    // The name and object are released after each test, so the next test starts with no
    // notification service unless it registers one.
    serviceBus->unregisterService(kService);
    serviceBus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }

  void startService() {
    notifier = makePlatformNotifier();
    service = std::make_unique<VpnNotificationService>(
        VpnNotificationService::Parts{notifier.get(), &window, &vpn, NotificationIdentity{}, &log});
    service->init();
  }
  // Sets the state and gives the bus time to deliver whatever it causes.
  void change(vpn::VpnState state, std::size_t expectCalls) {
    vpn.state().set(std::move(state));
    // Waits up to 3 s for the total to reach expectCalls. The total counts every call since the
    // test began.
    EXPECT_TRUE(QTest::qWaitFor([&] { return standIn.calls.size() >= expectCalls; }, 3000));
    QTest::qWait(50);  // a notification that should not come would arrive by now
    EXPECT_EQ(standIn.calls.size(), expectCalls);
  }

  NotificationServiceStandIn standIn;
  std::unique_ptr<QDBusConnection> serviceBus;
  EventLog events;
  FakeVpn vpn{events};
  FakeWindow window{events};
  client::NetworkLog log;
  std::unique_ptr<DesktopNotifier> notifier;
  std::unique_ptr<VpnNotificationService> service;
};

TEST_F(DbusNotifications, TheServiceReceivesOnePerChangeOfKindWithAFixedIdPerKind) {
  // The service name is claimed before start, so init can find a notification service.
  ASSERT_TRUE(serviceBus->registerService(kService));
  // The error present at start must not be announced, so the first error after connecting becomes
  // call 0.
  vpn.state().set(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "сбой до старта"});
  window.visible = false;
  startService();
  ASSERT_TRUE(service->started());

  // Expected running totals: connecting gives 0. The first error gives 1, and a second error of
  // the same kind stays at 1. Connected gives 2, and an error while the window is visible stays at
  // 2. Connecting again stays at 2, connected gives 3 and the last error gives 4.
  change(vpn::VpnConnecting{}, 0);
  change(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "Нет сети"}, 1);
  change(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "Нет сети снова"}, 1);
  change(vpn::VpnConnected{}, 2);
  window.visible = true;
  change(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "при открытом окне"}, 2);
  window.visible = false;
  change(vpn::VpnConnecting{}, 2);
  change(vpn::VpnConnected{}, 3);
  change(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "Сервер недоступен"}, 4);

  const auto& c = standIn.calls;
  for (const auto& call : c) {
    EXPECT_EQ(call.appName, "QOR VPN");
    EXPECT_EQ(call.appIcon, "qor-vpn");
    EXPECT_EQ(call.summary, "QOR VPN");
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "qor-vpn");
  }
  EXPECT_EQ(c[0].body, "Сбой: Нет сети");
  EXPECT_EQ(c[0].replacesId, 0u);
  EXPECT_EQ(c[1].body, "Подключено");
  EXPECT_EQ(c[1].replacesId, 0u);
  EXPECT_EQ(c[2].body, "Подключено");
  EXPECT_EQ(c[2].replacesId, c[1].assignedId) << "a new one of a kind replaces the old";
  EXPECT_EQ(c[3].body, "Сбой: Сервер недоступен");
  EXPECT_EQ(c[3].replacesId, c[0].assignedId);
}

// No service name is registered here, so init is expected to fail, log on the notifications
// channel and send nothing.
TEST_F(DbusNotifications, WithoutANotificationServiceTheyStayOffQuietly) {
  window.visible = false;
  startService();
  EXPECT_FALSE(service->started());
  change(vpn::VpnConnected{}, 0);
  ASSERT_FALSE(log.entries().isEmpty());
  EXPECT_EQ(log.entries().last().channel, "notifications");
}

}  // namespace
}  // namespace qor::desktop
