// The start with the real window: a normal start's trace, a damaged preferences file
// moved aside, a session read that fails (the failure window, the marker, and a next
// start that opens normally), and a first frame that never comes in time.
#include <QtCore/QDir>

#include "app_fixture.h"

namespace qor::app::test {
namespace {

class StartupTest : public AppFixture {
 protected:
  QStringList labels() {
    QStringList out;
    // Each trace line keeps everything after its first space-separated field, e.g. "a b c" yields
    // "b c", so labels are compared without that leading field.
    for (const QString& line : app_->boot().trace().trace()) out << line.section(' ', 1);
    return out;
  }
  QString rootName() { return window() ? QString::fromUtf8(window()->metaObject()->className()) : QString(); }
  // The failure window and the shell are told apart by which property the root exposes: model for
  // the failure window, router for the shell.
  bool showsFailure() { return window() && window()->property("model").value<QObject*>() != nullptr; }
  bool showsShell() { return window() && window()->property("router").value<QObject*>() != nullptr; }
  // The marker is a file named boot-session-read-failed in the flags folder.
  bool markerExists() { return QFile::exists(QString::fromStdString((flagsFolder() / "boot-session-read-failed").string())); }
  // A missing item yields an empty string, so a lookup that finds nothing fails the comparison
  // instead of crashing.
  static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
};

TEST_F(StartupTest, ANormalStartTracesEveryStepAndRevealsTheShellAfterItsFirstFrame) {
  signIn();
  haveStoredState();
  startApp();
  // The full list is compared in order, so adding, dropping or reordering a boot step fails this
  // test.
  EXPECT_EQ(labels(), QStringList({"старт", "окно готово", "локальное состояние", "файл настроек проверен",
                                   "сессия прочитана", "локальные ключи подчищены", "runApp",
                                   "окно показано (первый кадр)"}));
  EXPECT_TRUE(showsShell());
  EXPECT_TRUE(window()->isVisible());
  EXPECT_DOUBLE_EQ(window()->opacity(), 1.0);
  EXPECT_EQ(app_->boot().validation(), session::SessionValidationOutcome::ok);
  EXPECT_TRUE(app_->router().hasSession());
  // The wait gives any late diagnostic report time to arrive before the inbox is checked for being
  // empty.
  spin(300);
  EXPECT_TRUE(diagnostics()["reports"].empty());
}

TEST_F(StartupTest, ADamagedPreferencesFileIsQuarantinedAndTheWindowOpens) {
  {
    QFile f(QString::fromStdString(prefsFile().string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file holds valid JSON, but as an array; the app still moves it aside and keeps starting.
    f.write("[]");
  }
  startApp();
  EXPECT_TRUE(showsShell());
  EXPECT_TRUE(window()->isVisible());
  // The damaged file is renamed in the app's folder with a .corrupt- suffix, and exactly one such
  // file must exist.
  const QStringList moved = QDir(dir_.path()).entryList({"shared_preferences.json.corrupt-*"});
  EXPECT_EQ(moved.size(), 1);
  EXPECT_TRUE(labels().contains("файл настроек убран в карантин"));
  // The failed step is reported once the window is on screen.
  ASSERT_TRUE(waitUntil([&] { return !diagnostics()["reports"].empty(); }));
  EXPECT_EQ(diagnostics()["reports"][0]["message"], "boot [failed-steps]");
}

TEST_F(StartupTest, AFailedSessionReadShowsTheFailureWindowWritesTheMarkerAndTheNextStartOpens) {
  signIn();
  haveStoredState();
  ClientAppOptions o = appOptions();
  // loadSession is replaced by a coroutine that always returns an error, which makes the
  // session-read step fail.
  o.boot.loadSession = []() -> async::Task<Result<std::optional<storage::PersistedSession>>> {
    co_return Error("secure storage unreadable");
  };
  // The app is built and started directly with the altered options instead of through startApp.
  app_ = std::make_unique<ClientApp>(std::move(o));
  app_->start();
  // A failed start has no post-frame work: the reveal is what to wait for.
  ASSERT_TRUE(waitUntil([&] { return app_->boot().trace().revealed(); }));
  ASSERT_TRUE(showsFailure());
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(markerExists());
  EXPECT_EQ(window()->title(), "QOR VPN");
  auto* failure = window()->property("model").value<QObject*>();
  EXPECT_EQ(failure->property("title").toString(), "QOR VPN не смог запуститься");
  EXPECT_EQ(textOf(find("failureError")),
            "шаг запуска «сессия прочитана» не прошёл: secure storage unreadable");
  EXPECT_EQ(textOf(find("failureLog")), "Подробный лог: /var/log/qor-test/client.log");
  EXPECT_TRUE(labels().contains("окно показано (экран аварии)"));
  ASSERT_TRUE(waitUntil([&] { return !diagnostics()["reports"].empty(); }));
  // rfind with a start position of 0 tests for a prefix: the first report's message must begin
  // with "boot failed [fatal]".
  EXPECT_EQ(diagnostics()["reports"][0]["message"].get<std::string>().rfind("boot failed [fatal]", 0), 0u);

  // Closing the failure window ends the app, which the exit counter records once.
  failure->metaObject()->invokeMethod(failure, "close");
  EXPECT_TRUE(waitUntil([&] { return exits_ == 1; }));

  // The next start reads leniently, opens the shell and removes the marker.
  app_.reset();
  startApp();
  EXPECT_TRUE(showsShell());
  EXPECT_TRUE(labels().contains("прошлый запуск не прочитал вход — не настаиваем"));
  EXPECT_TRUE(labels().contains("сессия прочитана (после отказа)"));
  EXPECT_FALSE(markerExists());
}

TEST_F(StartupTest, NoFirstFrameWithinTheLimitRevealsTheWindowAndReportsItOnce) {
  ClientAppOptions o = appOptions();
  // A 1-millisecond watchdog expires before any first frame can arrive, so the timeout path always
  // runs.
  o.boot.limits.windowWatchdog = std::chrono::milliseconds(1);
  startApp(std::move(o));
  EXPECT_TRUE(window()->isVisible());
  EXPECT_DOUBLE_EQ(window()->opacity(), 1.0);
  EXPECT_TRUE(labels().contains("первый кадр — ОШИБКА: не пришёл за 60 с — показываю окно как есть"))
      << labels().join("\n").toStdString();
  ASSERT_TRUE(waitUntil([&] { return !diagnostics()["reports"].empty(); }));
  // After the first report arrives the test keeps spinning, so that a duplicate report would be in
  // the inbox before the count.
  spin(500);
  int noFrame = 0;
  const json inbox = diagnostics();
  for (const auto& report : inbox["reports"]) {
    if (report["message"] == "boot [no-first-frame]") ++noFrame;
  }
  EXPECT_EQ(noFrame, 1) << inbox["reports"].dump();
  // The real first frame may still arrive after the watchdog; its label must appear exactly once.
  EXPECT_EQ(labels().count("окно показано (первый кадр)"), 1);
}

}  // namespace
}  // namespace qor::app::test
