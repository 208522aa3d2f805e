// The whole start with a headless window against the stand-in service: a normal start,
// a session read that hangs, the next start after it, failed steps and their report, a
// missing first frame, and the validation of the restored session.
#include "api_fixture.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>

#include "core/boot/boot_sequence.h"

namespace qor::boot {
namespace {

using namespace std::chrono_literals;
using api::test::json;

// The window and the apps, without a screen: records what the sequence asks of them.
class HeadlessHost : public BootHost {
 public:
  // When false, runApp never calls firstFrame, so only the watchdog can reveal the window.
  bool deliverFirstFrame = true;
  // Returned by prepareWindow; default-constructed it is success, and a test sets an Error to fail
  // that step.
  Status windowReady;
  int shows = 0;
  std::optional<BootedApp> app;
  std::optional<BootFailureScreen> failureScreen;
  QStringList notices;

  async::Task<Status> prepareWindow() override { co_return windowReady; }
  Status showWindow() override {
    ++shows;
    return {};
  }
  void runApp(const BootedApp& booted, std::function<void()> firstFrame) override {
    app = booted;
    // The first frame is queued on the event loop rather than called, so it arrives after runApp
    // returns.
    if (deliverFirstFrame) QTimer::singleShot(0, std::move(firstFrame));
  }
  // The failure screen always delivers its first frame and reports that it ran.
  bool runFailureApp(const BootFailureScreen& screen, std::function<void()> firstFrame) override {
    failureScreen = screen;
    QTimer::singleShot(0, std::move(firstFrame));
    return true;
  }
  void showNotice(const QString& text) override { notices << text; }
};

// Pumps the event loop in 20 ms slices until done holds or the deadline passes, then checks done
// once more so a late success still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

class BootSequenceTest : public api::test::ApiFixture {
 protected:
  BootOptions options() {
    BootOptions o;
    // The second limit, 300 ms, is the one the hanging session read runs into in the expected
    // texts.
    o.limits = BootLimits{1000ms, 300ms, 60000ms};
    o.preferencesFile = std::optional<std::filesystem::path>(prefsFile());
    // The marker folder sits in the test's temporary folder, so the strict-failure marker survives
    // restartProcess, which keeps the disk.
    o.flagsFolder = std::optional<std::filesystem::path>(std::filesystem::path(dir_.path().toStdString()) / "QOR");
    // File logging does nothing and the log path is fixed, so the failure screen's path is
    // predictable; env reports no variables.
    o.startFileLogging = [] {};
    o.logFilePath = [] { return std::optional<QString>("/var/log/qor-test/client.log"); };
    o.env = [](const char*) -> std::optional<QString> { return std::nullopt; };
    return o;
  }
  std::filesystem::path prefsFile() const { return (dir_.path() + "/shared_preferences.json").toStdString(); }
  // A fresh process over the same disk: a new root, same files.
  void restartProcess() {
    // Only the address is pointed at the running service; the rest comes from the fixture's
    // offline options.
    app::AppRootOptions o = offlineOptions();
    o.apiBaseUrl = QUrl(QString::fromStdString(service_.url("")));
    // The sequence goes before the root that built it, and the old root is gone before the new one
    // opens the same files.
    boot_.reset();
    root_.reset();
    root_ = std::make_unique<app::AppRoot>(std::move(o));
  }
  // The start-up as the root builds it, against the headless window.
  BootSequence& sequence(BootOptions o) {
    // Replaces any earlier sequence; the returned reference stays valid until the next call or
    // restart.
    boot_ = root_->bootSequence(host_, log_, std::move(o));
    return *boot_;
  }
  // Something in the preferences file, as any earlier run leaves.
  void haveStoredState() {
    QFile f(QString::fromStdString(prefsFile().string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Stored state is what turns the session read strict: without it the start counts as a first
    // start and reads leniently.
    f.write("{\"qor.vpn.mode\": \"full\"}");
  }
  // Reads what the service has received so far through its control endpoint; the reply holds
  // reports and received arrays.
  json inbox() { return json::parse(devservice::test::httpCall("GET", service_.url("/_control/diagnostics")).body); }
  static bool traceHas(BootSequence& boot, const QString& part) { return boot.trace().trace().join("\n").contains(part); }

  static std::function<async::Task<Result<std::optional<storage::PersistedSession>>>()> hangingRead() {
    return []() -> async::Task<Result<std::optional<storage::PersistedSession>>> {
      // An hour-long delay outlasts any limit used here, so this step always times out.
      co_await async::delay(1h);
      co_return std::optional<storage::PersistedSession>();
    };
  }

  client::NetworkLog log_;
  HeadlessHost host_;
  std::unique_ptr<BootSequence> boot_;  // goes before the log and the host it uses
};

TEST_F(BootSequenceTest, ANormalStartRestoresTheSessionRevealsTheWindowAndValidates) {
  // signIn stores a session; together with stored state this makes a start that restores it.
  json s = signIn({{"telegram_user_id", "701"}});
  haveStoredState();
  BootOptions o = options();
  int installs = 0;
  // The error-reporting hook must run exactly once per start.
  o.installErrorReporting = [&installs] { ++installs; };
  BootSequence& boot = sequence(o);
  async::waitFor(boot.run());
  EXPECT_EQ(installs, 1);

  ASSERT_TRUE(host_.app);
  EXPECT_FALSE(host_.failureScreen);
  ASSERT_TRUE(host_.app->restoredSession);
  EXPECT_EQ(host_.app->restoredSession->sessionToken, saved_.sessionToken);
  EXPECT_EQ(host_.app->initialBinding.status, access::AccessBindingStatus::validating);
  // Validation runs after the first frame, so the test waits for it before checking the outcome.
  ASSERT_TRUE(waitUntil([&] { return boot.afterFirstFrameDone(); }));
  EXPECT_EQ(host_.shows, 1);
  EXPECT_EQ(boot.validation(), session::SessionValidationOutcome::ok);
  // A validated session moves the binding from validating to active.
  EXPECT_EQ(root_->accessBinding().value().status, access::AccessBindingStatus::active);
  EXPECT_TRUE(host_.notices.isEmpty());

  QStringList labels;
  // section(' ', 1) drops the leading "+Nms" timing so that only the labels are compared.
  for (const QString& line : boot.trace().trace()) labels << line.section(' ', 1);
  EXPECT_EQ(labels, QStringList({"старт", "окно готово", "локальное состояние", "файл настроек проверен",
                                 "сессия прочитана", "локальные ключи подчищены", "runApp",
                                 "окно показано (первый кадр)"}));
  EXPECT_FALSE(boot.trace().anyStepFailed());
  // A clean start ships no report.
  EXPECT_TRUE(inbox()["reports"].empty());
}

TEST_F(BootSequenceTest, ASessionReadThatHangsFailsTheStartAndTheNextStartGoesOnWithoutIt) {
  signIn();
  haveStoredState();
  {
    BootOptions o = options();
    // Stored state plus a hanging read is the strict case: the read's timeout fails the whole
    // start.
    o.loadSession = hangingRead();
    BootSequence& boot = sequence(o);
    async::waitFor(boot.run());
    EXPECT_FALSE(host_.app);
    ASSERT_TRUE(host_.failureScreen);
    EXPECT_EQ(host_.failureScreen->error,
              QStringLiteral("шаг запуска «сессия прочитана» не прошёл: не уложился в 300 мс"));
    EXPECT_EQ(host_.failureScreen->logPath, "/var/log/qor-test/client.log");
    // The failed strict read leaves the marker on disk for the next process.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir_.path().toStdString()) / "QOR" /
                                        "boot-session-read-failed"));
    EXPECT_TRUE(traceHas(boot, QStringLiteral("сессия прочитана — ОШИБКА: не уложился в 300 мс")));
    EXPECT_TRUE(traceHas(boot, QStringLiteral("запуск — ОШИБКА: шаг запуска «сессия прочитана»")));
    // The report is sent asynchronously, so the test polls the service's inbox.
    ASSERT_TRUE(waitUntil([&] { return inbox()["reports"].size() == 1; }));
    const json report = inbox()["reports"][0];
    EXPECT_EQ(report["message"],
              "boot failed [fatal]: шаг запуска «сессия прочитана» не прошёл: не уложился в 300 мс");
    // The failure screen's first frame reveals the window, logged with its own reason.
    ASSERT_TRUE(waitUntil([&] { return boot.trace().revealed(); }));
    EXPECT_TRUE(boot.trace().trace().last().endsWith(QStringLiteral("окно показано (экран аварии)")));
  }

  // The next start does not insist: the read hangs again, and the app opens signed out.
  restartProcess();
  // A fresh host, so the previous start's app and failure screen do not carry over.
  host_ = HeadlessHost();
  {
    BootOptions o = options();
    // The marker makes this start lenient: the read still hangs, but only its step fails and the
    // app opens signed out.
    o.loadSession = hangingRead();
    BootSequence& boot = sequence(o);
    async::waitFor(boot.run());
    EXPECT_FALSE(host_.failureScreen);
    ASSERT_TRUE(host_.app);
    EXPECT_FALSE(host_.app->restoredSession);
    EXPECT_EQ(host_.app->initialBinding.status, access::AccessBindingStatus::unbound);
    EXPECT_TRUE(traceHas(boot, QStringLiteral("прошлый запуск не прочитал вход — не настаиваем")));
    EXPECT_TRUE(traceHas(boot, QStringLiteral("сессия прочитана (после отказа) — ОШИБКА")));
  }

  // A start that reads the session again removes the marker.
  restartProcess();
  host_ = HeadlessHost();
  {
    // A normal read this time; its success removes the marker.
    BootSequence& boot = sequence(options());
    async::waitFor(boot.run());
    ASSERT_TRUE(host_.app);
    ASSERT_TRUE(host_.app->restoredSession);
    EXPECT_TRUE(traceHas(boot, QStringLiteral("ms сессия прочитана (после отказа)")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.path().toStdString()) / "QOR" /
                                         "boot-session-read-failed"));
  }
}

TEST_F(BootSequenceTest, AFirstStartReadsLenientlyAndReportsFailedStepsAfterTheFirstFrame) {
  // No stored state makes this a first start; the failing window step makes the trace produce a
  // failed-steps report.
  host_.windowReady = Status(Error("оконный менеджер не ответил"));
  BootSequence& boot = sequence(options());
  async::waitFor(boot.run());
  ASSERT_TRUE(host_.app);
  EXPECT_FALSE(host_.app->restoredSession);
  EXPECT_TRUE(traceHas(boot, QStringLiteral("ms сессия прочитана (первый запуск)")));
  EXPECT_TRUE(traceHas(boot, QStringLiteral("окно готово — ОШИБКА: оконный менеджер не ответил")));

  ASSERT_TRUE(waitUntil([&] { return inbox()["reports"].size() == 1; }));
  // received keeps the raw request with its headers, while reports keeps the messages.
  const json received = inbox()["received"][0];
  const json report = received["body"];
  EXPECT_EQ(report["error_kind"], "crash");
  EXPECT_EQ(report["message"], "boot [failed-steps]");
  EXPECT_EQ(report["platform"], "linux");
  EXPECT_EQ(report["app_version"], "0.1.65");
  EXPECT_FALSE(report.contains("stack"));
  EXPECT_TRUE(report["client_ts_unix"].is_number_integer());
  // The timestamp must be within a minute of now, which leaves room for the time the run takes.
  EXPECT_LE(std::abs(report["client_ts_unix"].get<long long>() - QDateTime::currentSecsSinceEpoch()), 60);
  ASSERT_TRUE(report["plume_log"].is_array());
  EXPECT_EQ(report["plume_log"].size(), static_cast<std::size_t>(boot.trace().trace().size()));
  // A plain client: no bearer token, but the device's fingerprint.
  EXPECT_EQ(received["authorization"], "");
  EXPECT_EQ(received["fingerprint"].get<std::string>().size(), 64u);
}

TEST_F(BootSequenceTest, WithoutAFirstFrameTheWindowIsShownAnywayAndReportedOnce) {
  host_.deliverFirstFrame = false;
  BootOptions o = options();
  // A 200 ms watchdog lets the test see the reveal without a first frame; the trace text still
  // names 60 s.
  o.limits.windowWatchdog = 200ms;
  BootSequence& boot = sequence(o);
  async::waitFor(boot.run());
  ASSERT_TRUE(waitUntil([&] { return inbox()["reports"].size() == 1; }));
  EXPECT_EQ(inbox()["reports"][0]["message"], "boot [no-first-frame]");
  EXPECT_EQ(host_.shows, 1);
  EXPECT_TRUE(traceHas(boot, QStringLiteral("первый кадр — ОШИБКА: не пришёл за 60 с — показываю окно как есть")));
  EXPECT_TRUE(traceHas(boot, QStringLiteral("окно показано (первый кадр)")));
  // Arming again after the reveal changes nothing: the window shows once.
  boot.trace().armWindowWatchdog();
  // Waits two watchdog periods, so a second reveal or report would have happened by now.
  QEventLoop settle;
  QTimer::singleShot(400, &settle, &QEventLoop::quit);
  settle.exec();
  EXPECT_EQ(host_.shows, 1);
  EXPECT_EQ(inbox()["reports"].size(), 1u);
}

TEST_F(BootSequenceTest, ARestoredSessionWhoseKeyIsGoneIsSignedOutWithANotice) {
  signIn();
  haveStoredState();
  // The service answers the key check with 410, which validation treats as gone.
  control("/script", {{"path", "/me/access-key"}, {"status", 410}, {"body", {{"reason", "revoked"}}}});
  BootSequence& boot = sequence(options());
  async::waitFor(boot.run());
  ASSERT_TRUE(waitUntil([&] { return boot.afterFirstFrameDone(); }));
  EXPECT_EQ(boot.validation(), session::SessionValidationOutcome::gone);
  EXPECT_EQ(host_.notices, QStringList({QStringLiteral("Ключ больше не действует. Введите новый.")}));
  // Gone also wipes the stored session and empties the snapshot.
  EXPECT_FALSE(stored());
  EXPECT_FALSE(root_->sessionSnapshot().value());
}

TEST_F(BootSequenceTest, ABrokenPreferencesFileIsQuarantinedAndTheStartGoesOn) {
  QFile f(QString::fromStdString(prefsFile().string()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A JSON array root cannot be the preferences file.
  f.write("[]");
  f.close();
  BootSequence& boot = sequence(options());
  async::waitFor(boot.run());
  ASSERT_TRUE(host_.app);
  EXPECT_TRUE(traceHas(boot, QStringLiteral("файл настроек — ОШИБКА: корень JSON — array, а не объект")));
  // The start goes on after quarantine and leaves exactly one corrupt copy.
  EXPECT_EQ(QDir(dir_.path()).entryList({"shared_preferences.json.corrupt-*"}).size(), 1);
}

TEST(BootReportBody, ScrubsAndCutsTheFatalErrorAndItsStack) {
  const auto env = [](const char* name) -> std::optional<QString> {
    if (std::string(name) == "HOME") return QStringLiteral("/srv/people/someone");
    return std::nullopt;
  };
  // Both texts are longer than the caps: the message is cut to 1000 characters including its "boot
  // failed [fatal]: " prefix, and the stack to 8000.
  BootReportContent content{"fatal", {"+1ms старт"}, QStringLiteral("open /srv/people/someone/x ") + QString(2000, 'e'),
                            QStringLiteral("#0 /home/someone/app\n") + QString(9000, 's')};
  const QJsonObject body = BootReport::body(content, QDateTime::fromSecsSinceEpoch(1700000000), env);
  EXPECT_TRUE(body["message"].toString().startsWith("boot failed [fatal]: open ~/x eee"));
  EXPECT_EQ(body["message"].toString().size(), 1000);
  // The stack's /home/someone is scrubbed by the home-folder pattern even though HOME points
  // elsewhere.
  EXPECT_TRUE(body["stack"].toString().startsWith("#0 ~/app\n"));
  EXPECT_EQ(body["stack"].toString().size(), 8000);
  EXPECT_EQ(body["client_ts_unix"].toInteger(), 1700000000);
  EXPECT_EQ(body["plume_log"].toArray().size(), 1);
}

TEST_F(BootSequenceTest, EachReportKindIsSentOncePerProcess) {
  // A report sender built directly from the root's address and fingerprint, outside any sequence.
  BootReport report(root_->apiBaseUrl(), root_->deviceFingerprint());
  async::waitFor(report.ship({"fatal", {}, QStringLiteral("x"), std::nullopt}));
  // A second fatal report in the same process is dropped; the failed-steps report, a different
  // kind, still goes.
  async::waitFor(report.ship({"fatal", {}, QStringLiteral("y"), std::nullopt}));
  async::waitFor(report.ship({"failed-steps", {}, std::nullopt, std::nullopt}, false));
  const json got = inbox();
  ASSERT_EQ(got["reports"].size(), 2u);
  EXPECT_EQ(got["reports"][0]["message"], "boot failed [fatal]: x");
  EXPECT_EQ(got["reports"][1]["message"], "boot [failed-steps]");
  // A service that is down changes nothing for the caller.
  BootReport nowhere(QUrl("http://127.0.0.1:9"), nullptr);
  // waitFor returning shows ship completes even with a null fingerprint and nothing listening.
  async::waitFor(nowhere.ship({"fatal", {}, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace qor::boot
