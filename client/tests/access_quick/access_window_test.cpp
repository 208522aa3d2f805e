// The access sheets and the profile tab in the real window against the stand-in service,
// driven as a user would: typing into the code field, clicking buttons found by their
// visible text, confirming sign-ins through the service's control endpoints. With
// QOR_ACCESS_SHOTS naming a folder, one case also saves a picture of every sheet and
// profile state at 1100×720 and 420×820.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtQml/QQmlProperty>
#include <QtTest/QTest>

#include "app_fixture.h"
#include "features/access/logic/telegram_texts.h"

namespace qor::app::test {
namespace {

// Drives the app window that AppFixture builds. The helpers find controls in the live Quick item
// tree and send real mouse and key events to the window.
class AccessWindowTest : public AppFixture {
 protected:
  // These shortcuts to the running app's sheets controller and profile model are usable only after
  // startApp.
  sheets::AccessSheets& sheets() { return app_->access().sheets(); }
  profile::ProfileScreenModel& profile() { return app_->access().profile(); }

  // A visible control named by its text (buttons) or its tooltip (icon buttons).
  QQuickItem* named(const QString& name) { return controlIn(window()->contentItem(), name); }
  // Searches depth-first and skips hidden items along with their whole subtree, so a hidden button
  // with the same text never matches. The first match in child order wins.
  static QQuickItem* controlIn(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) return nullptr;
    // Only buttons are matched, on their text or on a property named tip.
    const bool button = item->inherits("QQuickAbstractButton");
    if (button && (item->property("text").toString() == name || item->property("tip").toString() == name)) {
      return item;
    }
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = controlIn(child, name)) return found;
    }
    return nullptr;
  }
  // Every item with this objectName, collected by the fixture's helper starting at the window's
  // content item.
  QList<QQuickItem*> all(const QString& objectName) {
    QList<QQuickItem*> out;
    collect(window()->contentItem(), objectName, out);
    return out;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    // The item's centre in scene coordinates, which is where the click is sent.
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at);
    // A short spin lets bindings and handlers react to the click before the caller checks any
    // state.
    spin(30);
  }
  void clickNamed(const QString& name) {
    QQuickItem* item = named(name);
    ASSERT_NE(item, nullptr) << "no visible control " << name.toStdString();
    click(item);
  }
  void type(const QString& text) {
    QQuickItem* input = find(QStringLiteral("codeInput"));
    ASSERT_NE(input, nullptr);
    // Clicking the code field gives it the focus, so the key clicks that follow land in it.
    click(input);
    keys(text);
    spin(30);
  }
  // Typed key by key into whatever has the focus.
  void keys(const QString& text) {
    // toLatin1 turns each character into the key to press, so only Latin-1 text can be typed this
    // way.
    for (QChar c : text) QTest::keyClick(window(), c.toLatin1());
  }
  bool sheetIs(const QString& name, int ms = 10000) {
    // Polls until the open sheet has this name or the time runs out, ten seconds by default. An
    // empty name means no sheet is open.
    return waitUntil([&] { return sheets().current() == name; }, ms);
  }
  // Signs in through the service with a Telegram id and user name added to whatever extra fields
  // the caller passes.
  json seedTelegram(json extra = json::object()) {
    extra["telegram_user_id"] = "555000";
    extra["telegram_username"] = "anna";
    return signIn(extra);
  }
};

TEST_F(AccessWindowTest, AKeyTypedIntoTheEnterKeySheetActivatesTheDeviceAndTheHomeShowsTheActiveLayout) {
  // The service creates a fresh key and returns its code before the app starts.
  const std::string code = control("/redeem/keys", json::object())["code"];
  startApp();
  resize(1100);
  clickNamed("Ввести ключ");
  ASSERT_TRUE(sheetIs("enterKey"));

  // An unknown key first: the field says so, and the next edit clears it.
  // The "QOR-" prefix comes by itself: the user types the groups.
  type("2222");
  EXPECT_EQ(find("codeInput")->property("text").toString(), "QOR-2222");
  // Eight more characters complete the code's shape, and Return submits it.
  keys("33334444");
  QTest::keyClick(window(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !app_->access().sheets().enterKey()->fieldError().isEmpty(); }));
  EXPECT_EQ(app_->access().sheets().enterKey()->fieldError(), "Ключ не распознан. Проверьте формат QOR-XXXX-XXXX-XXXX.");
  // Backspace counts as an edit, and any edit clears the field error.
  QTest::keyClick(window(), Qt::Key_Backspace);
  EXPECT_TRUE(waitUntil([&] { return app_->access().sheets().enterKey()->fieldError().isEmpty(); }));

  QQuickItem* input = find("codeInput");
  // The field is emptied through its property before the real key is typed.
  input->setProperty("text", QString());
  // The code is typed in lower case, without its prefix and dashes, and the field turns it back
  // into exactly the service's code.
  type(QString::fromStdString(code).mid(4).toLower().remove('-'));
  EXPECT_EQ(input->property("text").toString(), QString::fromStdString(code));
  clickNamed("Активировать");
  // busy is already true right after the click, before the service answers.
  EXPECT_TRUE(app_->access().sheets().enterKey()->busy());
  // A successful activation ends with the sheet closed. On failure, the message shows the model's
  // phase.
  ASSERT_TRUE(sheetIs("", 30000)) << app_->access().sheets().enterKey()->phaseName().toStdString();
  // stored() is the saved session, so this waits until the activation has been persisted.
  EXPECT_TRUE(waitUntil([&] { return app_->access().sheets().current().isEmpty() && stored(); }));
  // The HomeView's home object reports its layout, which should become active once the key is
  // activated.
  EXPECT_TRUE(waitUntil([&] {
    return QQmlProperty::read(find("HomeView"), "home").value<QObject*>()->property("layout").toString() == "active";
  }));
}

TEST_F(AccessWindowTest, TheProfileShowsTheAccountsDevicesAndKeys) {
  json s = seedTelegram();
  // A second key is linked to the same session, so the profile should list two server keys.
  control("/keys", {{"token", s["session_token"]}, {"code", "QOR-ZZ22-YY33-XX44"}});
  startApp();
  resize(1100);
  app_->router().go("/profile");
  ASSERT_TRUE(waitUntil([&] {
    return profile().body() == "loaded" && profile().sessionsState() == "list" && profile().keysState() == "list" &&
           profile().serverKeys()->count() == 2;
  }));
  // Lets the views catch up with the models before their texts are read.
  spin(100);
  // The stored session knows the Telegram id only (the seeded sign-in kept no user name).
  EXPECT_EQ(find("telegramTitle")->property("text").toString(), "TG ID 555000");
  // The subtitle counts both linked keys.
  EXPECT_EQ(find("telegramSubtitle")->property("text").toString(), "Привязано 2 ключа · восстановятся при переустановке");
  EXPECT_GE(all("sessionTitle").size(), 1);
  QStringList tiles;
  for (QQuickItem* tile : all("linkedKeyTile")) tiles << tile->property("title").toString();
  EXPECT_TRUE(tiles.contains("QOR-ZZ22-YY33-XX44")) << tiles.join(", ").toStdString();
  // Both the seeded session's own code and the added code appear as tiles.
  EXPECT_TRUE(tiles.contains(QString::fromStdString(s["access_code"]))) << tiles.join(", ").toStdString();
  EXPECT_EQ(find("summaryChip")->property("text").toString(), "Активен");
}

TEST_F(AccessWindowTest, TheAccountOnlySignOutAsksFirstAndKeepsTheKey) {
  json s = seedTelegram();
  startApp();
  // 420 is below the 600 breakpoint, so the profile is laid out compact.
  resize(420, 820);
  app_->router().go("/profile");
  ASSERT_TRUE(waitUntil([&] { return profile().body() == "loaded"; }));
  clickNamed("Выход из сессии");
  ASSERT_TRUE(waitUntil([&] { return find("confirmButton") != nullptr; }));
  EXPECT_TRUE(stored()->hasTelegram()) << "nothing happens before the answer";
  clickNamed("Выйти");
  ASSERT_TRUE(waitUntil([&] { return app_->router().location() == "/"; }));
  ASSERT_TRUE(waitUntil([&] { return stored() && !stored()->hasTelegram(); }));
  // The session keeps its key id after signing out of the account only.
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(s["access_key_id"]));
}

TEST_F(AccessWindowTest, DeletingTheAccountAsksFirstThenSignsOut) {
  // An OAuth account's session, stored as its sign-in would store it.
  json seeded = control("/sessions", {{"email", "anna@example.org"}});
  // The session is built the way an account sign-in would store it and saved before the app
  // starts, so the profile finds an account to delete.
  storage::PersistedSession session = qor::test::persistedSession(seeded);
  session.userId = QString::fromStdString(seeded["user_id"]);
  session.accountProvider = QStringLiteral("google");
  session.accountEmail = QStringLiteral("anna@example.org");
  ASSERT_TRUE(async::waitFor(store().save(session)));
  startApp();
  // Tall enough that the danger zone at the end of the page is on screen to click.
  resize(1100, 1600);
  app_->router().go("/profile");
  ASSERT_TRUE(waitUntil([&] { return profile().body() == "loaded" && profile().showDangerZone(); }));
  spin(50);
  clickNamed("Удалить аккаунт");
  // Waiting for the dialog's shorter confirm button shows that the confirmation is open.
  ASSERT_TRUE(waitUntil([&] { return named("Удалить") != nullptr; }));
  // A pause before checking that nothing was deleted, so any early request would have had time to
  // land.
  spin(200);
  EXPECT_TRUE(stored().has_value()) << "nothing is deleted before the confirmation";
  clickNamed("Удалить");
  // Deleting the account removes the stored session, and the app then returns to the root route.
  ASSERT_TRUE(waitUntil([&] { return !stored().has_value(); }, 15000));
  EXPECT_TRUE(waitUntil([&] { return app_->router().location() == "/"; }));
}

TEST_F(AccessWindowTest, ATelegramSignInShowsTheQrCodeAndShortCodeAndClosesAfterEnrolment) {
  // Only Telegram is enabled in the service's sign-in settings.
  control("/signin", {{"providers", {{"telegram", true}, {"google", false}, {"apple", false}}}});
  startApp();
  resize(1100);
  // Only Telegram is offered, so "Войти в аккаунт" goes straight to its sheet.
  clickNamed("Войти в аккаунт");
  ASSERT_TRUE(sheetIs("telegram"));
  auto* model = sheets().telegram();
  ASSERT_TRUE(waitUntil([&] { return model->view() == "awaiting"; }));
  spin(50);
  QQuickItem* qr = find("tgQr");
  ASSERT_NE(qr, nullptr);
  // 21 modules is the side of the smallest QR code version.
  EXPECT_GE(qr->property("modules").toInt(), 21);
  const QString shown = find("tgShortCode")->property("text").toString();
  EXPECT_FALSE(shown.isEmpty());

  // Starts timing when the model first reports enrolled, so closedAfter measures how long the
  // sheet stays open after enrolment.
  QElapsedTimer sinceEnrolled;
  QObject::connect(model, &sheets::TelegramLoginModel::changed, model, [&] {
    if (model->view() == "enrolled" && !sinceEnrolled.isValid()) sinceEnrolled.start();
  });
  qint64 closedAfter = -1;
  QObject::connect(&sheets(), &sheets::AccessSheets::closed, &sheets(), [&](const QString& sheet, const QVariant& r) {
    // Only a successful close of the Telegram sheet after enrolment is timed.
    if (sheet == "telegram" && r.toBool() && sinceEnrolled.isValid()) closedAfter = sinceEnrolled.elapsed();
  });
  // Confirms the pending sign-in from the service's side. The short code it returns must equal the
  // one shown, in its copyable form.
  json confirmed = control("/telegram/confirm", json::object());
  EXPECT_EQ(QString::fromStdString(confirmed["short_code"]), sheets::copyableShortCode(shown));
  ASSERT_TRUE(sheetIs("", 30000)) << model->view().toStdString() << " " << model->failureTitle().toStdString();
  // The sheet stays on the enrolled view for at least 340 ms before it closes.
  EXPECT_GE(closedAfter, 340);
  EXPECT_TRUE(stored() && stored()->hasTelegram());
}

TEST_F(AccessWindowTest, AGoogleSignInOpensTheBrowserAndWaitsInTheDialogUntilTheServiceConfirms) {
  control("/signin", {{"providers", {{"google", true}}}});
  startApp();
  resize(1100);
  clickNamed("Войти в аккаунт");
  ASSERT_TRUE(sheetIs("accountLogin"));
  spin(50);
  clickNamed("Войти через Google");
  ASSERT_TRUE(sheetIs("oauthWait"));
  // opened_ collects the URLs the app asked to open in the browser, and the first one is the
  // sign-in start.
  ASSERT_TRUE(waitUntil([&] { return !opened_.isEmpty(); }));
  const QUrl start(opened_.front());
  EXPECT_TRUE(start.path().endsWith("/auth/oauth/google/start")) << start.toString().toStdString();
  EXPECT_EQ(sheets().oauthWait()->title(), "Вход через Google");
  // Two and a half seconds without confirmation, and the dialog must still be open.
  spin(2500);
  EXPECT_EQ(sheets().current(), "oauthWait") << "it waits until the service confirms";

  QVariant result;
  // The closed signal's result tells how the sign-in ended.
  QObject::connect(&sheets(), &sheets::AccessSheets::closed, &sheets(),
                   [&](const QString&, const QVariant& r) { result = r; });
  // The poll token the app put into the start URL as pt is handed back to the service, so the
  // service can complete that very sign-in.
  control("/oauth/mint", {{"poll_token", QUrlQuery(start).queryItemValue("pt").toStdString()},
                          {"provider", "google"},
                          {"with_key", true},
                          {"email", "anna@example.org"}});
  ASSERT_TRUE(sheetIs("", 15000));
  EXPECT_EQ(result.toString(), "OAuthLoginOk");
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accountProvider.value_or(""), "google");
}

TEST_F(AccessWindowTest, TheSwitchSheetMovesTheSessionToAnotherKeyAndRefusesToCloseWhileBusy) {
  json s = seedTelegram();
  // A second key on the same session becomes the switch target.
  json other = control("/keys", {{"token", s["session_token"]}, {"code", "QOR-ZZ22-YY33-XX44"}});
  startApp();
  resize(1100);
  // Waits until the home view shows the switch button before clicking it.
  ASSERT_TRUE(waitUntil([&] { return named("Сменить ключ") != nullptr; }, 15000));
  clickNamed("Сменить ключ");
  ASSERT_TRUE(sheetIs("switchKey"));
  auto* model = sheets().switchKey();
  ASSERT_TRUE(waitUntil([&] { return model->keys()->count() == 2; }));
  spin(50);
  QQuickItem* target = nullptr;
  // Finds the card for the second key by its text. If several cards match, the last one wins.
  for (QQuickItem* card : all("switchKeyCard")) {
    if (card->property("text").toString() == "QOR-ZZ22-YY33-XX44") target = card;
  }
  ASSERT_NE(target, nullptr);
  // The stand-in answers the switch after a pause, long enough to try closing meanwhile.
  control("/script", {{"path", "/me/session/switch-key"}, {"passthrough", true}, {"delay_ms", 800}});
  click(target);
  // busy is set as soon as the card is clicked, while the delayed answer is still pending.
  ASSERT_TRUE(model->busy());
  // Closing while busy is refused: the sheet stays open and the note explains why.
  click(find("sheetClose"));
  EXPECT_EQ(sheets().current(), "switchKey");
  EXPECT_EQ(find("switchNote")->property("text").toString(),
            "Смена ключа ещё идёт — закрыть можно после завершения, иначе ключ останется прежним.");
  ASSERT_TRUE(sheetIs("", 30000));
  // After the switch, the stored session points at the other key.
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(other["access_key_id"]));
}

// Pictures of every sheet and profile state at both window sizes, for the screenshot script.
TEST_F(AccessWindowTest, SavesEachSheetAndProfileState) {
  // Without the variable the test is skipped, so ordinary runs save no pictures.
  const QString folder = qEnvironmentVariable("QOR_ACCESS_SHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "QOR_ACCESS_SHOTS names no folder";
  QDir().mkpath(folder);
  control("/signin", {{"providers", {{"google", true}, {"apple", true}}}});
  json s = seedTelegram();
  // The second key is given a yearly plan.
  control("/keys", {{"token", s["session_token"]}, {"code", "QOR-ZZ22-YY33-XX44"}, {"plan", "yearly"}});
  struct Size {
    const char* name;
    int width, height;
  };
  auto shoot = [&](const QString& name, const Size& size) {
    // The pointer rests on an empty spot, so no control is drawn hovered.
    QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window(), &away);
    // Lets transitions and the hover change settle before the window is grabbed.
    spin(400);
    // Files are named name-size.png inside the given folder.
    const QString file = QStringLiteral("%1/%2-%3.png").arg(folder, name, QString::fromLatin1(size.name));
    EXPECT_TRUE(window()->grabWindow().save(file)) << file.toStdString();
  };
  // A window of each size of its own: resizing from wide to compact after the sheets
  // had been shown ended in a crash inside Qt's layout engine, not yet understood.
  for (const Size& size : {Size{"wide", 1100, 720}, Size{"compact", 420, 820}}) {
    // startApp runs again for each size and gives a fresh window.
    startApp();
    resize(size.width, size.height);
    app_->router().go("/profile");
    ASSERT_TRUE(waitUntil([&] { return profile().body() == "loaded" && profile().keysState() == "list"; }));
    shoot("profile-loaded", size);
    app_->router().go("/");
    // Each sheet is opened directly and waited on until its content is ready. It is then saved and
    // dismissed before the next one opens.
    for (const char* sheet : {"enterKey", "switchKey", "telegram", "accountLogin"}) {
      app_->access().openSheet(QString::fromLatin1(sheet));
      ASSERT_TRUE(sheetIs(QString::fromLatin1(sheet)));
      if (QLatin1String(sheet) == QLatin1String("telegram")) {
        ASSERT_TRUE(waitUntil([&] { return sheets().telegram()->view() == "awaiting"; }));
      }
      if (QLatin1String(sheet) == QLatin1String("switchKey")) {
        ASSERT_TRUE(waitUntil([&] { return sheets().switchKey()->keys()->count() == 2; }));
      }
      shoot(QStringLiteral("sheet-%1").arg(QString::fromLatin1(sheet)), size);
      if (QLatin1String(sheet) == QLatin1String("accountLogin")) {
        // The account sheet leads on to the OAuth wait sheet, which is saved as well.
        clickNamed("Войти через Google");
        ASSERT_TRUE(sheetIs("oauthWait"));
        shoot(QStringLiteral("sheet-oauthWait"), size);
      }
      // The next sheet opens only after this one is gone.
      sheets().dismiss();
      ASSERT_TRUE(sheetIs(""));
    }
    // The enter-key sheet with a refusal on it.
    app_->access().openSheet("enterKey");
    // An unknown code, typed in two parts and submitted with Return, produces the refusal that is
    // saved below.
    type("22223333");
    keys("4444");
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !sheets().enterKey()->fieldError().isEmpty(); }));
    shoot("sheet-enterKey-error", size);
    sheets().dismiss();
  }
}

}  // namespace
}  // namespace qor::app::test
