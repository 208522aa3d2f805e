/*
 * Drives the tray controller against the recording fakes and checks what a person sees and what
 * the app does: the menu's labels and order, the tooltip and toggle for each VPN state, the update
 * item, icon clicks and the quit path. The fixture builds all fakes on one shared event list.
 * start() creates the controller and calls init, so a test that needs a starting state sets it on
 * the fakes before start. Quit is expected to await the VPN disconnect before the icon is
 * destroyed and the window closed, also when there is no tray or hiding is switched off.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "desktop/tray_controller.h"
#include "desktop/tray_texts.h"
#include "desktop_fakes.h"

namespace qor::desktop {
namespace {
using testing::EventLog;
using testing::FakeTray;
using testing::FakeUpdates;
using testing::FakeVpn;
using testing::FakeWindow;

struct TrayFixture : ::testing::Test {
  EventLog events;
  FakeVpn vpn{events};
  FakeWindow window{events};
  FakeTray tray{events};
  FakeUpdates updates{events};
  client::NetworkLog log;
  // Created in start() rather than with the fixture, so each test can prepare the fakes first.
  // Resetting it exercises disposal.
  std::unique_ptr<TrayController> controller;

  void start() {
    controller = std::make_unique<TrayController>(TrayController::Parts{
        &tray, &window, &vpn, &updates, QStringLiteral("/opt/qor/assets/tray_icon.png"),
        std::chrono::milliseconds(5), &log});
    controller->init();
  }
  // Indexes 0 and 2 rely on the menu order the first test asserts: toggle, open, update,
  // separator, quit.
  const FakeTray::Item& toggle() const { return tray.items.at(0); }
  const FakeTray::Item& updateItem() const { return tray.items.at(2); }
};

TEST_F(TrayFixture, BuildsTheMenuOnceInItsOrderAndAttachesItAfterTheIconSettles) {
  start();
  EXPECT_EQ(tray.iconFile, "/opt/qor/assets/tray_icon.png");
  const QStringList order{"Подключить", "Открыть QOR", "Обновлений нет", "-", "Выход"};
  EXPECT_EQ(tray.labels(), order);
  EXPECT_FALSE(updateItem().enabled);
  EXPECT_TRUE(window.preventClose);
  // The menu is attached later than init, so the test polls for up to 1000 ms instead of checking
  // right after init.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tray.menuAttached > 0; }, 1000));

  vpn.state().set(vpn::VpnConnected{});
  updates.set(QStringLiteral("2.1.0"), updates::UpdateApplyIdle{});
  // State and update changes must relabel the existing items, not append new ones.
  EXPECT_EQ(tray.items.size(), 5u) << "later changes only relabel the items";
  controller->init();
  EXPECT_EQ(tray.items.size(), 5u) << "a second init does nothing";
}

TEST_F(TrayFixture, TooltipAndToggleFollowEveryVpnState) {
  // Fifty characters: 40 of one letter, then 10 of another. The row using it expects the tooltip
  // to keep the first 40 and end in an ellipsis, while an error of exactly 40 characters is shown
  // whole.
  const QString fifty = QString(40, QChar(u'а')) + QString(10, QChar(u'б'));
  struct Row {
    vpn::VpnState state;
    QString tooltip;
    QString toggle;
    bool enabled;
  };
  const std::vector<Row> rows{
      {vpn::VpnIdle{}, "QOR VPN — отключено", "Подключить", true},
      {vpn::VpnConnecting{}, "QOR VPN — подключаемся…", "Подключить", false},
      {vpn::VpnConnected{}, "QOR VPN — подключено", "Отключить", true},
      {vpn::VpnDisconnecting{}, "QOR VPN — отключаемся…", "Подключить", false},
      {vpn::VpnError{vpn::VpnErrorKind::profileFetch, "Нет сети"}, "QOR VPN — ошибка: Нет сети", "Подключить", true},
      {vpn::VpnError{vpn::VpnErrorKind::profileFetch, QString(40, QChar(u'а'))}, "QOR VPN — ошибка: " + QString(40, QChar(u'а')), "Подключить", true},
      {vpn::VpnError{vpn::VpnErrorKind::profileFetch, fifty}, "QOR VPN — ошибка: " + QString(40, QChar(u'а')) + "…", "Подключить", true},
  };
  start();
  EXPECT_EQ(tray.tooltip, "QOR VPN — отключено") << "the state at init is shown at once";
  for (const Row& row : rows) {
    // Passing through connecting and idle first makes each row's state a real change, even when it
    // equals the previous row's state, so the controller has to update for every row.
    vpn.state().set(vpn::VpnConnecting{});  // so every row is a change
    vpn.state().set(vpn::VpnIdle{});
    vpn.state().set(row.state);
    SCOPED_TRACE(vpn::vpnStateTypeName(row.state).toStdString());
    EXPECT_EQ(tray.tooltip, row.tooltip);
    EXPECT_EQ(toggle().text, row.toggle);
    EXPECT_EQ(toggle().enabled, row.enabled);
  }
}

TEST_F(TrayFixture, UpdateItemFollowsAvailabilityAndTheApplyState) {
  struct Row {
    const char* name;
    std::optional<QString> version;
    updates::UpdateApplyState apply;
    QString text;
    bool enabled;
  };
  const std::vector<Row> rows{
      {"no update", std::nullopt, updates::UpdateApplyIdle{}, "Обновлений нет", false},
      {"available", "2.1.0", updates::UpdateApplyIdle{}, "Обновить до 2.1.0", true},
      {"starting", "2.1.0", updates::UpdateApplyStarting{}, "Загрузка обновления…", false},
      {"downloading", "2.1.0", updates::UpdateApplyDownloading{100, 1000}, "Загрузка обновления…", false},
      {"restarting", "2.1.0", updates::UpdateApplyRestarting{}, "Загрузка обновления…", false},
      {"after an error", "2.1.0", updates::UpdateApplyError{"сбой", std::nullopt}, "Обновить до 2.1.0", true},
      {"after the fallback", "2.1.0", updates::UpdateApplyFallback{"https://x", "m"}, "Обновить до 2.1.0", true},
  };
  start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The menu must be attached again on every update change, so the counter has to grow with each
    // row.
    const int attachedBefore = tray.menuAttached;
    updates.set(row.version, row.apply);
    EXPECT_EQ(updateItem().text, row.text);
    EXPECT_EQ(updateItem().enabled, row.enabled);
    EXPECT_GT(tray.menuAttached, attachedBefore) << "the menu is set again";
  }
}

TEST_F(TrayFixture, TheUpdateItemShowsTheWindowAndStartsTheApply) {
  updates.version = QStringLiteral("2.1.0");
  start();
  // Hidden before the click, so the expected log has window.show before window.focus and then the
  // apply start. tray.create comes from start().
  window.visible = false;
  tray.click("Обновить до 2.1.0");
  EXPECT_EQ(events.events, (QStringList{"tray.create", "window.show", "window.focus", "update.start"}));
}

TEST_F(TrayFixture, ToggleChoosesByTheStateAtTheMomentOfTheClick) {
  struct Row {
    vpn::VpnState atClick;
    QString call;
  };
  const std::vector<Row> rows{{vpn::VpnIdle{}, "vpn.connect"},
                              {vpn::VpnConnected{}, "vpn.disconnect"},
                              {vpn::VpnError{vpn::VpnErrorKind::profileFetch, "x"}, "vpn.connect"}};
  start();
  for (const Row& row : rows) {
    events.events.clear();
    // The menu was opened while connected; the state moved on before the click.
    vpn.state().set(vpn::VpnConnected{});
    // Takes the callback while connected, when the label offers disconnect, then moves the state
    // on. The logged call must follow the state at the moment of the click, not the label the menu
    // showed.
    const auto onClick = toggle().onClick;
    vpn.state().set(row.atClick);
    onClick();
    ASSERT_FALSE(events.events.isEmpty());
    EXPECT_EQ(events.events.first(), row.call) << vpn::vpnStateTypeName(row.atClick).toStdString();
    // For the disconnect row, waits until the fake's delayed disconnect finishes so it does not
    // log into the next row. Other rows pass at once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return events.events.contains("vpn.disconnected") || row.call != "vpn.disconnect"; }));
  }
}

TEST_F(TrayFixture, ClicksOnTheIconShowTheWindowAndRightClickOpensTheMenu) {
  struct Row {
    TrayEvent event;
    QStringList calls;
  };
  const std::vector<Row> rows{{TrayEvent::click, {"window.show", "window.focus"}},
                              {TrayEvent::doubleClick, {"window.show", "window.focus"}},
                              {TrayEvent::rightClick, {"tray.popup"}}};
  start();
  for (const Row& row : rows) {
    events.events.clear();
    window.visible = false;
    // Calls the handler the controller registered, as the tray would on an icon event.
    tray.handler(row.event);
    EXPECT_EQ(events.events, row.calls);
  }
  events.events.clear();
  window.visible = true;
  // With the window already visible, the open item is expected to focus only, with no show.
  tray.click("Открыть QOR");
  EXPECT_EQ(events.events, QStringList{"window.focus"}) << "a visible window is only focused";
}

TEST_F(TrayFixture, ClosingHidesAndQuitDisconnectsBeforeTheAppGoes) {
  vpn.state().set(vpn::VpnConnected{});
  start();
  // init set the close guard, so this goes to the controller's listener, which is expected to hide
  // the window rather than close it.
  window.personCloses();
  EXPECT_EQ(events.events, (QStringList{"tray.create", "window.hide"}));

  events.events.clear();
  tray.click("Выход");
  // Checked right after the click: the fake disconnect waits 20 ms, so tray.destroy and
  // window.close must not appear until it ends.
  EXPECT_EQ(events.events, QStringList{"vpn.disconnect"}) << "nothing goes before the disconnect ends";
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.events.contains("window.close"); }, 2000));
  EXPECT_EQ(events.events, (QStringList{"vpn.disconnect", "vpn.disconnected", "tray.destroy", "window.close"}));
  EXPECT_FALSE(controller->trayShown());
  EXPECT_FALSE(window.listener) << "the window listener is removed";

  events.events.clear();
  // After quitting, the controller must no longer follow the VPN state, so a new error must not
  // reach the tooltip.
  vpn.state().set(vpn::VpnError{vpn::VpnErrorKind::profileFetch, "после выхода"});
  EXPECT_NE(tray.tooltip, "QOR VPN — ошибка: после выхода") << "the subscriptions are closed";
}

TEST_F(TrayFixture, AFailedDisconnectStillQuits) {
  // The disconnect ends in an error, yet quitting is still expected to close the window.
  vpn.disconnectEndsIn = vpn::VpnError{vpn::VpnErrorKind::profileFetch, "агент не отвечает"};
  start();
  tray.click("Выход");
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.events.contains("window.close"); }, 2000));
}

TEST_F(TrayFixture, WithoutATrayClosingQuitsAfterDisconnecting) {
  // Tray creation fails. The controller is expected to log on the tray channel, build no menu and
  // keep the close guard, so a close turns into a quit.
  tray.failure = QStringLiteral("no system tray on this desktop");
  vpn.state().set(vpn::VpnConnected{});
  start();
  EXPECT_FALSE(controller->trayShown());
  EXPECT_TRUE(tray.items.empty()) << "no menu without an icon";
  EXPECT_TRUE(window.preventClose);
  ASSERT_FALSE(log.entries().isEmpty());
  EXPECT_EQ(log.entries().last().channel, "tray");

  window.personCloses();
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.events.contains("window.close"); }, 2000));
  // Neither tray.create nor tray.destroy appears, because the icon never existed.
  EXPECT_EQ(events.events, (QStringList{"vpn.disconnect", "vpn.disconnected", "window.close"}));
}

TEST_F(TrayFixture, WithHidingSwitchedOffClosingQuitsAfterDisconnectingThoughTheTrayIsThere) {
  vpn.state().set(vpn::VpnConnected{});
  start();
  // Switching hiding off after start turns a close into a quit even though the icon exists, so
  // tray.destroy comes before the close.
  controller->setCloseToTray(false);
  events.events.clear();
  window.personCloses();
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.events.contains("window.close"); }, 2000));
  EXPECT_EQ(events.events, (QStringList{"vpn.disconnect", "vpn.disconnected", "tray.destroy", "window.close"}));
}

// The note names the host showing the icon when one is known and then says what closing does. When
// the tray is not shown, the host is ignored and the note says closing disconnects and quits.
TEST(PlatformNote, SaysWhoShowsTheIconAndWhatClosingDoes) {
  struct Row {
    bool trayShown, closeToTray;
    std::optional<QString> host;
    const char* note;
  };
  const Row rows[] = {
      {true, true, QStringLiteral("plasmashell"),
       "Значок QOR в области уведомлений показывает plasmashell. Закрытое окно QOR продолжает работать в области "
       "уведомлений; выйти можно через «Выход» в меню значка."},
      {true, false, QStringLiteral("snixembed"),
       "Значок QOR в области уведомлений показывает snixembed. Закрытие окна отключает VPN и завершает QOR."},
      {true, true, std::nullopt,
       "Закрытое окно QOR продолжает работать в области уведомлений; выйти можно через «Выход» в меню значка."},
      {false, true, QStringLiteral("ignored"),
       "Область уведомлений на этом рабочем столе недоступна, поэтому закрытие окна отключает VPN и завершает QOR."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platformNote(row.trayShown, row.closeToTray, row.host), QString::fromUtf8(row.note));
  }
}

TEST_F(TrayFixture, DisposalLetsGoOfTheWindowAndTheIcon) {
  start();
  // Destroying the controller without quitting must still clear both listeners and destroy the
  // icon.
  controller.reset();
  EXPECT_FALSE(window.listener);
  EXPECT_FALSE(updates.listener);
  EXPECT_TRUE(events.events.contains("tray.destroy"));
}

}  // namespace
}  // namespace qor::desktop
