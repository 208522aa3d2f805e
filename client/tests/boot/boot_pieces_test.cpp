// The start-up pieces on their own: trace lines, scrubbing, steps and their limits, the
// preferences guard, the marker and the failure report text.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <map>

#include "core/boot/boot_failure.h"
#include "core/boot/boot_flags.h"
#include "core/boot/boot_trace.h"
#include "core/boot/prefs_guard.h"
#include "core/async/delay.h"

namespace qor::boot {
namespace {

using namespace std::chrono_literals;

// Builds an EnvReader over a fixed map; a missing or empty value reads as unset, so each test
// controls exactly which variables scrubbing sees.
EnvReader fakeEnv(std::map<std::string, QString> values) {
  return [values](const char* name) -> std::optional<QString> {
    auto it = values.find(name);
    if (it == values.end() || it->second.isEmpty()) return std::nullopt;
    return it->second;
  };
}

TEST(BootTraceLine, ALongLineKeepsItsFirst300CharactersAndAnEllipsis) {
  const QString label(400, QLatin1Char('x'));
  // The "+12ms " prefix plus 400 characters overflows the limit; the line keeps 300 characters and
  // adds one ellipsis, 301 in all.
  const QString line = BootTrace::formatLine(12, label, std::nullopt, fakeEnv({}));
  EXPECT_EQ(line.size(), 301);
  EXPECT_TRUE(line.startsWith("+12ms xxx"));
  EXPECT_TRUE(line.endsWith(QStringLiteral("x…")));

  // With an error, the line joins label and error with the separator and error word shown in the
  // expected text.
  EXPECT_EQ(BootTrace::formatLine(7, "окно готово", QStringLiteral("нет окна"), fakeEnv({})),
            QStringLiteral("+7ms окно готово — ОШИБКА: нет окна"));
  // The "+1ms " prefix is five characters, so 295 characters of label make exactly 300 and the
  // line is not cut.
  const QString exact = BootTrace::formatLine(1, QString(295, QLatin1Char('y')), std::nullopt, fakeEnv({}));
  EXPECT_EQ(exact.size(), 300);
  EXPECT_FALSE(exact.endsWith(QStringLiteral("…")));
}

TEST(BootScrubbing, TakesTheUsersFoldersAndNameOutOfTexts) {
  // HOME and LOCALAPPDATA are replaced by "~" and the user name in paths by "<user>"; APPDATA here
  // is too short to be replaced.
  const EnvReader env = fakeEnv({{"HOME", "/srv/people/alexander"},
                                 {"LOCALAPPDATA", "D:\\Profiles\\alexander\\Local"},
                                 {"APPDATA", "C:\\x"},  // too short to be replaced
                                 {"USER", "alexander"}});
  // Cases cover home folders from the environment, the user name only as a whole path segment, a
  // bare name in prose left alone, and common home-folder forms matched regardless of case even
  // when absent from the environment.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"open /srv/people/alexander/.local/state/qor/client.log", "open ~/.local/state/qor/client.log"},
      {"write D:\\Profiles\\alexander\\Local\\QOR\\x failed", "write ~\\QOR\\x failed"},
      {"C:\\x stays", "C:\\x stays"},
      {"/mnt/alexander/file and /mnt/alexander_old/file", "/mnt/<user>/file and /mnt/alexander_old/file"},
      {"alexander said hello", "alexander said hello"},
      {"read C:\\Users\\Maria\\AppData\\x", "read ~\\AppData\\x"},
      {"read c:\\users\\maria\\x", "read ~\\x"},
      {"/home/bob/.config and /Users/carol/Library", "~/.config and ~/Library"},
      {"/HOME/Bob/x", "~/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrubBootText(QString::fromUtf8(c.in), env), QString::fromUtf8(c.out)) << c.in;
  }
  // A short user name is too likely an ordinary word to be replaced.
  EXPECT_EQ(scrubBootText("/mnt/dev/x", fakeEnv({{"USER", "dev"}})), "/mnt/dev/x");
  // USERNAME wins over USER.
  EXPECT_EQ(scrubBootText("/mnt/winuser1/x", fakeEnv({{"USERNAME", "winuser1"}, {"USER", "other1"}})),
            "/mnt/<user>/x");
}

class BootStepTest : public ::testing::Test {
 protected:
  client::NetworkLog log_;
  // Both of the first two limits are 150 ms, so the ten-second step below is cut off quickly.
  BootTrace trace_{BootLimits{150ms, 150ms, 60000ms}, log_, fakeEnv({})};
};

TEST_F(BootStepTest, AStepThatFailsOrOverrunsGivesItsFallbackAndTheBootGoesOn) {
  // Four step bodies: a value, an Error result, a thrown exception and a ten-second delay; each
  // except the first must come back as its fallback.
  std::function<async::Task<Result<int>>()> works = []() -> async::Task<Result<int>> { co_return 7; };
  std::function<async::Task<Result<int>>()> fails = []() -> async::Task<Result<int>> { co_return Error("диск"); };
  std::function<async::Task<Result<int>>()> throws = []() -> async::Task<Result<int>> {
    throw std::runtime_error("сбой");
    // The unreachable co_return makes the lambda a coroutine, so the throw happens inside the task
    // rather than at the call.
    co_return 0;
  };
  std::function<async::Task<Result<int>>()> hangs = []() -> async::Task<Result<int>> {
    co_await async::delay(10s);
    co_return 1;
  };
  EXPECT_EQ(async::waitFor(trace_.step<int>("один", works, -1)), 7);
  // anyStepFailed stays false after a success and becomes true once any step falls back.
  EXPECT_FALSE(trace_.anyStepFailed());
  EXPECT_EQ(async::waitFor(trace_.step<int>("два", fails, -1)), -1);
  EXPECT_EQ(async::waitFor(trace_.step<int>("три", throws, -2)), -2);
  EXPECT_EQ(async::waitFor(trace_.step<int>("четыре", hangs, -3)), -3);
  EXPECT_TRUE(trace_.anyStepFailed());

  const QStringList lines = trace_.trace();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith("ms один"));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("ms два — ОШИБКА: диск")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("ms три — ОШИБКА: сбой")));
  // The timed-out line names the 150 ms limit from BootLimits.
  EXPECT_TRUE(lines[3].contains(QStringLiteral("четыре — ОШИБКА: не уложился в 150 мс")));
  // Every line also went to the network log on the "boot" channel.
  const auto entries = log_.entries();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0].channel, "boot");
  EXPECT_EQ(entries[0].level, client::NetworkLogLevel::info);
  // Severity follows the outcome: the failed step is logged at error level.
  EXPECT_EQ(entries[1].level, client::NetworkLogLevel::error);
}

TEST_F(BootStepTest, TheWindowIsRevealedOnceWithItsReason) {
  int shows = 0;
  // The shower fails, yet reveal still records the first-frame line and then the failure; the
  // second reveal, with another reason, is ignored entirely.
  trace_.setWindowShower([&shows] {
    ++shows;
    return Status(Error("нет дисплея"));
  });
  trace_.reveal();
  trace_.reveal(QStringLiteral("ещё раз"));
  EXPECT_EQ(shows, 1);
  const QStringList lines = trace_.trace();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("окно показано (первый кадр)")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("показ окна — ОШИБКА: нет дисплея")));
}

class PrefsGuardTest : public ::testing::Test {
 protected:
  // Stops early if the temporary folder could not be created, since every path below depends on
  // it.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::filesystem::path file() const { return (dir_.path() + "/shared_preferences.json").toStdString(); }
  void write(const QByteArray& content) {
    QFile f(QString::fromStdString(file().string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  QStringList quarantined() const {
    // Quarantined copies keep the original name plus a corrupt- stamp suffix.
    return QDir(dir_.path()).entryList({"shared_preferences.json.corrupt-*"}, QDir::Files);
  }
  QStringList errorsLogged() const {
    QStringList out;
    for (const auto& e : log_.entries()) {
      if (e.level == client::NetworkLogLevel::error) out << e.message;
    }
    return out;
  }

  QTemporaryDir dir_;
  // Errors the guard writes land here and are read back through errorsLogged.
  client::NetworkLog log_;
  BootTrace trace_{BootLimits{}, log_, fakeEnv({})};
};

TEST_F(PrefsGuardTest, AFileThatCannotBeThePreferencesIsMovedAsideWithItsReason) {
  struct Case {
    QByteArray content;
    QString reason;
  } cases[] = {
      {"[]", QStringLiteral("корень JSON — array, а не объект")},
      {"\"text\"", QStringLiteral("корень JSON — string, а не объект")},
      {"{\"qor.vpn.mode\": ", QStringLiteral("файл не разбирается как JSON")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.toStdString());
    // Copies from earlier cases are removed first, so exactly one copy is expected per case.
    for (const QString& old : quarantined()) QFile::remove(dir_.path() + "/" + old);
    write(c.content);
    PrefsGuard guard(file(), trace_, log_);
    // A non-empty file counts as stored state even before it is checked.
    EXPECT_TRUE(guard.hasStoredState());
    // ensureUsable moves the unusable file aside, so the preferences path no longer exists and the
    // bytes survive unchanged in the copy.
    guard.ensureUsable();
    EXPECT_FALSE(std::filesystem::exists(file()));
    const QStringList moved = quarantined();
    ASSERT_EQ(moved.size(), 1);
    // The stamp is local time without the fraction, with "-" for ":".
    EXPECT_TRUE(QRegularExpression("^shared_preferences\\.json\\.corrupt-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d$")
                    .match(moved[0])
                    .hasMatch())
        << moved[0].toStdString();
    QFile kept(dir_.path() + "/" + moved[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.content);
    EXPECT_TRUE(trace_.trace().join("\n").contains(QStringLiteral("файл настроек — ОШИБКА: ") + c.reason));
    EXPECT_TRUE(trace_.trace().last().endsWith(QStringLiteral("файл настроек убран в карантин")));
    // The error entry holds the reason, the path, the size in bytes and at most the first 32 bytes
    // in hex.
    EXPECT_TRUE(errorsLogged().join("\n").contains(QStringLiteral("файл настроек: %1 | %2 | %3 байт | первые байты: %4")
                                                       .arg(c.reason, QString::fromStdString(file().string()))
                                                       .arg(c.content.size())
                                                       .arg(PrefsGuard::hexBytes(c.content.left(32)))));
  }
  // hexBytes writes each byte as two lowercase hex digits separated by spaces: '[' ']' and newline
  // give 5b 5d 0a.
  EXPECT_EQ(PrefsGuard::hexBytes("[]\n"), "5b 5d 0a");
}

TEST_F(PrefsGuardTest, AnEmptyMissingOrObjectFileIsLeftAlone) {
  // A missing file is no stored state, and ensureUsable leaves it that way.
  PrefsGuard guard(file(), trace_, log_);
  EXPECT_FALSE(guard.hasStoredState());
  guard.ensureUsable();
  // An empty file and JSON objects are all accepted, and each counts as stored state once it
  // exists.
  for (const QByteArray& content : {QByteArray(), QByteArray("{}"), QByteArray("{\"a\": 1}")}) {
    write(content);
    guard.ensureUsable();
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_TRUE(guard.hasStoredState());
  }
  EXPECT_TRUE(quarantined().isEmpty());
  EXPECT_FALSE(trace_.anyStepFailed());
  // With no path at all, the guard answers true.
  EXPECT_TRUE(PrefsGuard(std::nullopt, trace_, log_).hasStoredState());
}

TEST(BootFlagsTest, TheMarkerRecordsAFailedStrictReadUntilCleared) {
  QTemporaryDir dir;
  // The marker goes in the QOR subfolder, which marking creates since the temporary folder starts
  // empty.
  BootFlags flags(std::filesystem::path(dir.path().toStdString()) / "QOR");
  EXPECT_FALSE(flags.previousBootFailedStrict());
  flags.markStrictFailure();
  EXPECT_TRUE(flags.previousBootFailedStrict());
  QFile marker(dir.path() + "/QOR/boot-session-read-failed");
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  // The marker's contents are an ISO timestamp with milliseconds.
  EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(marker.readAll()), Qt::ISODateWithMs).isValid());
  flags.clearStrictFailure();
  EXPECT_FALSE(flags.previousBootFailedStrict());
  flags.clearStrictFailure();  // nothing to remove is fine

  // Without a folder, marking does nothing and the previous boot reads as fine.
  BootFlags nowhere(std::nullopt);
  nowhere.markStrictFailure();
  EXPECT_FALSE(nowhere.previousBootFailedStrict());
}

TEST(BootFailureText, TheReportNamesTheErrorTheLogAndTheStack) {
  BootFailure failure{QStringLiteral("сессия прочитана"), QStringLiteral("не уложился в 20000 мс")};
  // text() wraps the step label and the reason in a fixed sentence.
  EXPECT_EQ(failure.text(), QStringLiteral("шаг запуска «сессия прочитана» не прошёл: не уложился в 20000 мс"));
  const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
  BootFailureScreen screen{failure.text(), QStringLiteral("#0 main"), QStringLiteral("/tmp/client.log")};
  EXPECT_EQ(screen.logLine(), QStringLiteral("Подробный лог: /tmp/client.log"));
  // report joins the title, the ISO timestamp without fraction, the error, the log line and the
  // stack, separated by blank lines.
  EXPECT_EQ(screen.report(at), QStringLiteral("QOR VPN — запуск не удался\n2026-03-04T05:06:07\n\n") + failure.text() +
                                   QStringLiteral("\n\nЛог: /tmp/client.log\n\n#0 main"));
  // Without a log path there is no log line, and the report drops that paragraph.
  screen.logPath.reset();
  EXPECT_FALSE(screen.logLine());
  EXPECT_EQ(screen.report(at),
            QStringLiteral("QOR VPN — запуск не удался\n2026-03-04T05:06:07\n\n") + failure.text() + "\n\n#0 main");
}

}  // namespace
}  // namespace qor::boot
