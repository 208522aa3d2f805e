// The settings tab and the split-tunnel page as drawn in the real app against the
// stand-in service: taps go through the VPN controller's setters into the preferences
// store, the transport rows go inert while a switch is in flight, the start-at-login
// switch writes and removes the autostart entry in the test's own config folder, the
// settings warning is shown once, and every control is named by its text.
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <cstdlib>

#include "app_fixture.h"
#include "core/vpn/vpn_settings_store.h"

namespace qor::app::test {
namespace {

// Points XDG_CONFIG_HOME at the test's own temporary folder, so the start-at-login switch writes
// its autostart entry there.
class SettingsViewTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(config_.isValid());
    // The last argument 1 overwrites any value inherited from the environment. It is set before
    // any test starts the app.
    setenv("XDG_CONFIG_HOME", config_.path().toUtf8().constData(), 1);
  }
  void TearDown() override {
    // The app is destroyed while XDG_CONFIG_HOME still names the test folder, before the variable
    // is removed.
    app_.reset();
    unsetenv("XDG_CONFIG_HOME");
    AppFixture::TearDown();
  }

  // 1100 px is above the 600 px compact limit, so the settings tab is drawn in the wide layout.
  // The spin lets the tab load before lookups.
  ClientApp& startOnSettings(ClientAppOptions options) {
    startApp(std::move(options));
    resize(1100, 900);
    app_->router().go("/settings");
    spin(100);
    return *app_;
  }
  // Going to the tab first makes the pushed page pop back to "/settings".
  void openSplitTunnel() {
    app_->router().go("/settings");
    app_->router().push("/settings/split-tunnel");
    spin(100);
  }

  // A press and release of the left button at the middle of `item`.
  void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
    ASSERT_NE(item, nullptr);
    // The middle of the item is mapped into scene coordinates, since the events are sent to the
    // window and not to the item.
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, at, button, button, Qt::NoModifier);
    QGuiApplication::sendEvent(window(), &press);
    // The release carries Qt::NoButton as the held buttons, because none is held once it is
    // released.
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, button, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window(), &release);
    spin(50);
  }
  // Sends no spin of its own. Callers that need the key handled spin afterwards.
  void key(int code, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QGuiApplication::sendEvent(window(), &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QGuiApplication::sendEvent(window(), &release);
  }
  void type(const QString& text) {
    for (QChar c : text) {
      // A newline becomes Return with "\r" as its text, so a multi-line text field gets a line
      // break and a single-line field submits. Every other character is sent with key code 0 and
      // only its text.
      if (c == QLatin1Char('\n')) key(Qt::Key_Return, QStringLiteral("\r"));
      else key(0, QString(c));
    }
    spin(20);
  }
  // The visible item named `name` inside the visible item named `within`.
  QQuickItem* findWithin(const QString& within, const QString& name) { return findIn(find(within), name); }
  // A popup's item: popups draw in the window's overlay, under its content item.
  QQuickItem* overlayItem(const QString& name) { return find(name); }

  // The app's own preferences store, read as the controller writes it.
  vpn::VpnSettingsStore store() {
    storage::PreferencesStore* prefs = &app_->wiring().root().preferences();
    // The aliasing constructor with an empty owner gives a shared_ptr that never deletes the app's
    // preferences store. It stays usable only while `app_` lives.
    return vpn::VpnSettingsStore([prefs] { return std::shared_ptr<storage::PreferencesStore>(std::shared_ptr<void>(), prefs); });
  }

  // Every control the accessibility bridge announces under the window: role:name.
  QStringList announced() {
    QStringList out;
    // Walks the accessibility tree depth first. An invisible node is skipped together with
    // everything under it.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      if (!node || node->state().invisible) return;
      const auto role = node->role();
      // Only buttons, radio buttons, check boxes and editable texts are listed, but children of
      // every role are still walked.
      const char* kind = role == QAccessible::Button         ? "button"
                         : role == QAccessible::RadioButton  ? "radio"
                         : role == QAccessible::CheckBox     ? "check"
                         : role == QAccessible::EditableText ? "field"
                                                             : nullptr;
      // An unnamed control comes out as, for example, "button:". That trailing colon is what the
      // last check of the naming test looks for.
      if (kind) out << QStringLiteral("%1:%2").arg(QLatin1String(kind), node->text(QAccessible::Name));
      for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window()));
    return out;
  }

  QTemporaryDir config_;
};

TEST_F(SettingsViewTest, TransportRowsSwitchThroughTheControllerAndAreInertWhileASwitchIsInFlight) {
  startOnSettings(appOptions());
  // The rows are made anew whenever what they show changes: look them up each time.
  const auto rows = [&] {
    QList<QQuickItem*> found;
    collect(find("transportSection"), "transportRow", found);
    return found;
  };
  // Two transport rows, the first selected by default; the check below shows that default is
  // `reality`.
  ASSERT_EQ(rows().size(), 2);
  EXPECT_TRUE(rows()[0]->property("selected").toBool());

  auto& root = app_->wiring().root();
  root.settingsSwitchInFlight().set(true);
  spin(50);
  // While a switch is in flight both rows are disabled, and clicking them leaves the preference at
  // `reality`.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(rows()[i]->isEnabled());
    click(rows()[i]);
  }
  EXPECT_EQ(root.vpnSettings().transportPreferenceProvider.value(), vpn::TransportPreference::reality);

  root.settingsSwitchInFlight().set(false);
  spin(50);
  // The rows are built again when the flag changes, so they are looked up afresh after the spin.
  click(rows()[1]);
  // Signed out, the choice only changes the stored preference.
  ASSERT_TRUE(waitUntil([&] { return store().readTransport() == vpn::TransportPreference::direct; }));
  spin(50);
  EXPECT_TRUE(rows()[1]->property("selected").toBool());
}

TEST_F(SettingsViewTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  startOnSettings(appOptions());
  const QString entry = config_.path() + "/autostart/qor-vpn.desktop";
  QQuickItem* toggle = findWithin("launchAtLogin", "switch");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->property("checked").toBool());

  // The first click must both create the entry file and turn the switch on.
  click(toggle);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry); }));
  ASSERT_TRUE(waitUntil([&] { return toggle->property("checked").toBool(); }));
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The entry runs this very test binary, with its path quoted in the Exec line.
  EXPECT_TRUE(file.readAll().contains(("Exec=\"" + QCoreApplication::applicationFilePath() + "\"").toUtf8()));

  click(toggle);
  ASSERT_TRUE(waitUntil([&] { return !QFile::exists(entry); }));
  EXPECT_TRUE(waitUntil([&] { return !toggle->property("checked").toBool(); }));
}

TEST_F(SettingsViewTest, TheSummaryFollowsTheStoredRulesAndTheRowOpensTheSplitTunnelPage) {
  startOnSettings(appOptions());
  QQuickItem* row = find("splitTunnelRow");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("subtitle").toString(), "По умолчанию через VPN · .ru мимо");
  auto& vpn = app_->wiring().vpn();
  // Both changes go through the controller and are awaited. The subtitle then shows the
  // direct-by-default wording and a rule count of 1.
  async::waitFor(vpn.setSplitMode(vpn::SplitMode::defaultDirect));
  async::waitFor(vpn.setSplitUrlRules({{"a.ru", vpn::UrlKind::suffix, vpn::SplitDirection::vpn, true}}));
  spin(50);
  EXPECT_EQ(row->property("subtitle").toString(), "По умолчанию мимо VPN · доменов: 1");
  click(row);
  EXPECT_EQ(app_->router().location(), "/settings/split-tunnel");
}

TEST_F(SettingsViewTest, TheSupportRowOpensTheMailLinkAndSaysSoWhenNothingOpensIt) {
  QStringList asked;
  ClientAppOptions options = appOptions();
  // The link opener reports failure by returning false. It records the URL through a queued call
  // on the application object, which runs on a later turn of the event loop.
  options.openLink = [&asked](const QString& url) {
    QMetaObject::invokeMethod(qApp, [&asked, url] { asked << url; });
    return false;
  };
  startOnSettings(std::move(options));
  QQuickItem* row = find("supportRow");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("subtitle").toString(), "support@qor-vpn.com");
  click(row);
  // The failure shows a snackbar, waited for by its text. That snackbar lasts 4000 ms.
  ASSERT_TRUE(waitUntil([&] { return app_->snackBars().text() == "Не удалось открыть ссылку"; }));
  EXPECT_EQ(asked, QStringList{"mailto:support@qor-vpn.com"});
  EXPECT_EQ(app_->snackBars().current()->duration, std::chrono::milliseconds(4000));
}

TEST_F(SettingsViewTest, TheSettingsWarningIsShownOnceAndCleared) {
  startOnSettings(appOptions());
  auto& warning = app_->wiring().root().settingsWarning();
  const int before = app_->snackBars().shownCount();
  warning.set(QStringLiteral("Не удалось сменить режим подключения. Попробуйте ещё раз."));
  // The view consumes the warning: it shows the snackbar and then clears the value. `shownCount`
  // rising by exactly one proves it was shown only once.
  ASSERT_TRUE(waitUntil([&] { return !warning.value().has_value(); }));
  EXPECT_EQ(app_->snackBars().text(), "Не удалось сменить режим подключения. Попробуйте ещё раз.");
  EXPECT_EQ(app_->snackBars().shownCount(), before + 1);
}

TEST_F(SettingsViewTest, WithoutATrayTheNoteSaysClosingQuitsAndTheHidingSwitchIsInert) {
  // The view tests run a QGuiApplication, where the tray has no menu: no tray.
  startOnSettings(appOptions());
  QQuickItem* note = find("platformNote");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->property("text").toString(),
            "Область уведомлений на этом рабочем столе недоступна, поэтому закрытие окна отключает VPN и завершает "
            "QOR.");
  QQuickItem* hide = findWithin("closeToTray", "switch");
  ASSERT_NE(hide, nullptr);
  // Without a tray the close-to-tray switch is both disabled and off.
  EXPECT_FALSE(hide->isEnabled());
  EXPECT_FALSE(hide->property("checked").toBool());
}

TEST_F(SettingsViewTest, TheSplitTunnelPageGoesBackByItsArrowEscapeAndTheMouseBackButton) {
  startOnSettings(appOptions());
  struct Way {
    const char* name;
    std::function<void()> act;
  };
  // Each way starts by reopening the page, so every way is tried from the same state.
  const Way ways[] = {
      {"arrow", [&] { click(find("backButton")); }},
      {"escape", [&] { key(Qt::Key_Escape); }},
      {"mouse back", [&] { click(find("modeCard"), Qt::BackButton); }},
  };
  for (const Way& way : ways) {
    openSplitTunnel();
    ASSERT_EQ(app_->router().location(), "/settings/split-tunnel");
    way.act();
    spin(50);
    EXPECT_EQ(app_->router().location(), "/settings") << way.name;
  }
}

TEST_F(SettingsViewTest, ModeAndRussianSwitchGoThroughTheControllerAndTheSwitchIsInertInDefaultDirect) {
  startOnSettings(appOptions());
  // The bypass flag is set through the controller before the page opens, so the switch starts on.
  async::waitFor(app_->wiring().vpn().setSplitBypassRu(true));
  openSplitTunnel();
  QQuickItem* ru = findWithin("ruToggleCard", "switch");
  ASSERT_NE(ru, nullptr);
  EXPECT_TRUE(ru->property("checked").toBool());

  QList<QQuickItem*> segments;
  collect(find("modeSegments"), "segment", segments);
  ASSERT_EQ(segments.size(), 2);
  click(segments[1]);  // "Мимо VPN"
  ASSERT_TRUE(waitUntil([&] { return store().readSplitMode() == vpn::SplitMode::defaultDirect; }));
  spin(50);
  // In direct-by-default mode the switch shows off and is disabled, while the stored flag stays
  // true. Going back to VPN-by-default shows it on again.
  EXPECT_FALSE(ru->property("checked").toBool());
  EXPECT_FALSE(ru->isEnabled());
  EXPECT_TRUE(store().readSplitBypassRu()) << "the stored flag is kept";

  click(segments[0]);
  ASSERT_TRUE(waitUntil([&] { return store().readSplitMode() == vpn::SplitMode::defaultVpn; }));
  spin(50);
  EXPECT_TRUE(ru->property("checked").toBool());
  click(ru);
  EXPECT_TRUE(waitUntil([&] { return !store().readSplitBypassRu(); }));
}

TEST_F(SettingsViewTest, DomainsAreAddedByTheFieldAndTheListDialogAndRemovedByTheirChips) {
  startOnSettings(appOptions());
  // A taller window puts the whole page on screen, so every control can take a click.
  resize(1100, 1400);  // the whole page on screen, so every control takes a click
  openSplitTunnel();
  QQuickItem* field = find("domainField");
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  type("https://www.Example.com/path");
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return store().readSplitUrlRules().size() == 1; }));
  EXPECT_EQ(store().readSplitUrlRules()[0].pattern, "example.com");
  EXPECT_EQ(field->property("text").toString(), "") << "the field clears";
  EXPECT_TRUE(field->hasActiveFocus()) << "and keeps the focus";

  type("example.com");
  click(find("addDomain"));
  spin(50);
  // A second "example.com" is refused with an error label. The next keystroke removes that label.
  EXPECT_EQ(find("domainError")->property("text").toString(), "Уже добавлено");
  type("x");
  EXPECT_FALSE(find("domainError")) << "typing clears the error";

  click(find("pasteList"));
  ASSERT_TRUE(waitUntil([&] { return overlayItem("bulkDomainsField") != nullptr; }));
  // Four lines are typed. The rule count goes from 1 to 3 and the message reports 2 added and 2
  // skipped, with "bad" and the duplicate "example.com" being the skipped ones.
  type("one.ru\nbad\nexample.com\n=two.org");
  click(overlayItem("bulkDomainsAdd"));
  ASSERT_TRUE(waitUntil([&] { return store().readSplitUrlRules().size() == 3; }));
  EXPECT_EQ(app_->snackBars().text(), "Добавлено: 2, пропущено (дубли/невалидные): 2");

  QList<QQuickItem*> chips;
  collect(find("domainsCard"), "domainChip", chips);
  ASSERT_EQ(chips.size(), 3);
  // Removing the first chip's domain leaves two stored rules.
  click(findIn(chips[0], "removeDomain"));
  EXPECT_TRUE(waitUntil([&] { return store().readSplitUrlRules().size() == 2; }));
}

TEST_F(SettingsViewTest, TheManualDialogRefusesOurEngineAndAddsAnotherProgram) {
  startOnSettings(appOptions());
  openSplitTunnel();
  click(find("addManualExe"));
  ASSERT_TRUE(waitUntil([&] { return overlayItem("manualExeField") != nullptr; }));
  // The engine's own program name is refused with a snackbar, and no app rule is stored.
  type("sing-box");
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return app_->snackBars().text() == "QOR нельзя добавить в раздельное туннелирование."; }));
  EXPECT_TRUE(store().readSplitAppRules().empty());

  click(find("addManualExe"));
  ASSERT_TRUE(waitUntil([&] { return overlayItem("manualExeField") != nullptr; }));
  // Return on an empty field keeps the dialog open and stores nothing.
  key(Qt::Key_Return);
  spin(50);
  EXPECT_NE(overlayItem("manualExeField"), nullptr) << "a blank name keeps the dialog open";
  type("Game");
  click(overlayItem("manualExeAdd"));
  ASSERT_TRUE(waitUntil([&] { return store().readSplitAppRules().size() == 1; }));
  // The name "Game" is stored with the id "game.exe", lowercased and with ".exe" appended.
  EXPECT_EQ(store().readSplitAppRules()[0].id, "game.exe");
  EXPECT_TRUE(waitUntil([&] { return find("appRow") != nullptr; }));
}

TEST_F(SettingsViewTest, ThePickerListsInstalledApplicationsAndStoresTheChoice) {
  // Desktop entries of the test's own, as the Linux scan reads them.
  QTemporaryDir data;
  ASSERT_TRUE(QDir().mkpath(data.path() + "/applications"));
  const auto writeEntry = [&](const QString& name, const QString& text) {
    QFile f(data.path() + "/applications/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  };
  writeEntry("zed.desktop", "[Desktop Entry]\nType=Application\nName=Zed Editor\nExec=/usr/bin/zed %F\n");
  writeEntry("arc.desktop", "[Desktop Entry]\nType=Application\nName=Arc\nExec=arc\nIcon=/nonexistent.png\n");
  // Both XDG data variables point only at the temporary folder, so the picker lists exactly these
  // two entries.
  setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
  setenv("XDG_DATA_DIRS", data.path().toUtf8().constData(), 1);

  startOnSettings(appOptions());
  openSplitTunnel();
  click(find("addApps"));
  ASSERT_TRUE(waitUntil([&] { return overlayItem("pickerDone") != nullptr; }));
  spin(100);
  QList<QQuickItem*> rows;
  collect(window()->contentItem(), "pickerRow", rows);
  ASSERT_EQ(rows.size(), 2);
  // The rows come sorted by name, so "Arc" is first even though "zed.desktop" was written first.
  // `rows[1]` is therefore the Zed entry.
  EXPECT_EQ(rows[0]->property("label").toString(), "Arc");
  EXPECT_EQ(overlayItem("pickerDone")->property("label").toString(), "Готово (0)");
  click(rows[1]);
  spin(50);
  EXPECT_EQ(overlayItem("pickerDone")->property("label").toString(), "Готово (1)");
  click(overlayItem("pickerDone"));
  ASSERT_TRUE(waitUntil([&] { return store().readSplitAppRules().size() == 1; }));
  // The stored id is "zed", the Exec path's file name without its argument. The label comes from
  // the Name line.
  EXPECT_EQ(store().readSplitAppRules()[0].id, "zed");
  EXPECT_EQ(store().readSplitAppRules()[0].label, "Zed Editor");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

TEST_F(SettingsViewTest, EveryControlOfBothScreensIsNamedByItsText) {
  startOnSettings(appOptions());
  const auto names = [](const QStringList& entries) {
    QStringList out;
    // Keeps only what follows the first colon, that is the accessible name of each entry.
    for (const QString& entry : entries) out << entry.section(QLatin1Char(':'), 1);
    return out;
  };
  const QStringList settings = announced();
  for (const char* expected : {"Что пускать мимо VPN, а что — через", "Поддержка", "Режим маскировки — для России",
                               "Прямой режим — быстрее"}) {
    EXPECT_TRUE(names(settings).contains(QString::fromUtf8(expected)))
        << expected << "\n" << settings.join(" | ").toStdString();
  }
  openSplitTunnel();
  const QStringList split = announced();
  for (const char* expected : {"Назад", "Через VPN", "Мимо VPN", "Добавить приложения", ".exe вручную", "Добавить",
                               "Вставить список"}) {
    EXPECT_TRUE(names(split).contains(QString::fromUtf8(expected))) << expected << "\n" << split.join(" | ").toStdString();
  }
  // A control with an empty name would end in ':'. Every announced control of both screens must
  // have a name.
  for (const QString& entry : settings + split) {
    EXPECT_FALSE(entry.endsWith(':')) << "an unnamed control: " << (settings + split).join(" | ").toStdString();
  }
}

// Not a check: with QOR_SETTINGS_SHOTS set (the screenshot script) it draws the two
// screens, the picker and both dialogs at a wide and a compact size into that folder as
// settings-<what>-<wide|compact>.png.
TEST_F(SettingsViewTest, SavesTheScreensThePickerAndTheDialogsAtBothSizes) {
  // An empty QOR_SETTINGS_SHOTS skips the test, so ordinary runs draw nothing.
  const QString out = qEnvironmentVariable("QOR_SETTINGS_SHOTS");
  if (out.isEmpty()) GTEST_SKIP() << "QOR_SETTINGS_SHOTS names no folder";
  QTemporaryDir data;
  QDir().mkpath(data.path() + "/applications");
  for (const char* name : {"Firefox", "Steam", "Telegram", "Zoom"}) {
    QFile f(data.path() + "/applications/" + QString::fromLatin1(name).toLower() + ".desktop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nIcon=%2\n")
                .arg(QString::fromLatin1(name), QString::fromLatin1(name).toLower()).toUtf8());
  }
  setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
  // /usr/share follows the temporary folder so the system's icons can be found, while the listed
  // apps come first.
  setenv("XDG_DATA_DIRS", (data.path() + ":/usr/share").toUtf8().constData(), 1);
  startOnSettings(appOptions());
  auto& vpn = app_->wiring().vpn();
  async::waitFor(vpn.setSplitUrlRules({{"sberbank.ru", vpn::UrlKind::suffix, vpn::SplitDirection::bypass, true},
                                       {"gosuslugi.ru", vpn::UrlKind::exact, vpn::SplitDirection::bypass, true},
                                       {"^.*\\.local$", vpn::UrlKind::regex, vpn::SplitDirection::bypass, true}}));
  async::waitFor(vpn.setSplitAppRules({{"steam", "Steam", vpn::SplitDirection::bypass, true},
                                       {"game.exe", "game.exe", vpn::SplitDirection::bypass, true}}));
  // The mouse is moved to a corner to clear any hover highlight. The 400 ms wait lets animations
  // settle before the window is grabbed.
  const auto save = [&](const QString& what, const QString& size) {
    QMouseEvent away(QEvent::MouseMove, QPointF(window()->width() - 2, 2), QPointF(window()->width() - 2, 2),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window(), &away);
    spin(400);
    EXPECT_TRUE(window()->grabWindow().save(QStringLiteral("%1/settings-%2-%3.png").arg(out, what, size)));
  };
  struct Size {
    const char* name;
    int width, height;
  };
  // 420 px is below the 600 px limit, so the second pass draws the compact layout.
  for (const Size& size : {Size{"wide", 1100, 720}, Size{"compact", 420, 820}}) {
    const QString name = QString::fromLatin1(size.name);
    resize(size.width, size.height);
    app_->router().go("/settings");
    save("settings", name);
    openSplitTunnel();
    save("split-tunnel", name);
    click(find("addApps"));
    ASSERT_TRUE(waitUntil([&] { return overlayItem("pickerDone") != nullptr; }));
    save("picker", name);
    // Closes the picker without storing a choice, so the next dialog opens over the plain page.
    app_->settingsFeed().splitTunnel().finishPicker(false);
    spin(300);
    click(find("addManualExe"));
    type("chrome");
    save("manual-exe", name);
    // Escape closes the dialog before the next one is opened.
    key(Qt::Key_Escape);
    spin(300);
    click(find("pasteList"));
    type("site.ru\nexample.com\n=mail.example.org");
    save("bulk-domains", name);
    key(Qt::Key_Escape);
    spin(300);
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace qor::app::test
