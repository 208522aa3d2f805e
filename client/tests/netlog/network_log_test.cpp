/*
 * Checks the network log. It keeps the latest 200 entries in memory, and each entry formats as
 * clock time, padded level, channel and message. initFileLogging can also open client.log in a
 * folder. It writes one session header per log, and a file larger than kRotateAboveBytes is first
 * moved to client.log.prev, replacing any older one. Lines wait for flush, except errors, which
 * reach the disk at once. A folder that cannot be used leaves only the memory log, and
 * defaultFolder picks the folder from environment variables.
 */
#include "core/netlog/network_log.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include "scoped_env.h"

namespace qor::client {
namespace {

// Returns empty text when the file cannot be opened, so a missing log reads as empty.
QString readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// A failed ASSERT here returns only from this helper; the calling test keeps running.
void writeFileOfSize(const QString& path, qint64 size, char fill) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(QByteArray(size, fill)), size);
}

// Capacity is 200, so entry 201 pushes out entry 1 and the oldest kept message is "2".
TEST(NetworkLogTest, TheTwoHundredAndFirstEntryDropsTheFirst) {
  NetworkLog log;
  for (int i = 1; i <= 201; ++i) log.info(QStringLiteral("agent"), QString::number(i));
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 200);
  EXPECT_EQ(entries.front().message, QStringLiteral("2"));
  EXPECT_EQ(entries.back().message, QStringLiteral("201"));
}

TEST(NetworkLogTest, FormattedEntryShowsClockTimePaddedLevelAndChannel) {
  const QDateTime t(QDate(2026, 3, 1), QTime(9, 5, 7, 42));
  struct Case {
    NetworkLogLevel level;
    const char* expected;
  };
  // The level is padded to five characters, so INFO and WARN get a trailing space and ERROR none.
  // The milliseconds always take three digits: 42 shows as .042.
  for (const Case& c : {Case{NetworkLogLevel::info, "09:05:07.042 INFO  [vpn] up"},
                        Case{NetworkLogLevel::warn, "09:05:07.042 WARN  [vpn] up"},
                        Case{NetworkLogLevel::error, "09:05:07.042 ERROR [vpn] up"}}) {
    const NetworkLogEntry entry{t, c.level, QStringLiteral("vpn"), QStringLiteral("up")};
    EXPECT_EQ(entry.formatted(), QString::fromUtf8(c.expected));
  }
}

// Each test gets a fresh temporary folder of its own.
class NetworkLogFileTest : public ::testing::Test {
 protected:
  QString logPath() const { return dir.filePath(QStringLiteral("client.log")); }
  QString prevPath() const { return logPath() + QStringLiteral(".prev"); }
  QTemporaryDir dir;
};

TEST_F(NetworkLogFileTest, LinesCarryTheLocalIsoTimeLevelAndChannel) {
  NetworkLog log;
  ASSERT_TRUE(log.initFileLogging(dir.path()));
  log.warn(QStringLiteral("agent"), QStringLiteral("pipe missing"));
  log.flush();
  const QStringList lines = readAll(logPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Exactly two lines: the session header, then the entry.
  ASSERT_EQ(lines.size(), 2);
  const QRegularExpression session(
      QStringLiteral(R"(^=== session \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} ===$)"));
  EXPECT_TRUE(session.match(lines[0]).hasMatch()) << lines[0].toStdString();
  const QRegularExpression line(
      QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} WARN  \[agent\] pipe missing$)"));
  EXPECT_TRUE(line.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST_F(NetworkLogFileTest, FileTimestampIsTheLocalIsoForm) {
  const QDateTime t(QDate(2026, 3, 1), QTime(23, 59, 58, 7));
  // Local time with three-digit milliseconds, so 7 ms becomes .007, and no zone suffix.
  EXPECT_EQ(fileTimestamp(t), QStringLiteral("2026-03-01T23:59:58.007"));
}

TEST_F(NetworkLogFileTest, OversizedLogBecomesTheOnlyPreviousGeneration) {
  // 3,000,000 bytes is above the rotation limit, and a small older .prev is already there.
  writeFileOfSize(logPath(), 3 * 1000 * 1000, 'n');
  writeFileOfSize(prevPath(), 10, 'o');
  NetworkLog log;
  ASSERT_TRUE(log.initFileLogging(dir.path()));
  log.flush();

  // The old 10-byte .prev has been replaced by the oversized log, and exactly two files remain.
  EXPECT_EQ(QFileInfo(prevPath()).size(), 3 * 1000 * 1000) << "the big file moved aside";
  const QStringList names = QDir(dir.path()).entryList(QDir::Files);
  EXPECT_EQ(names, QStringList({QStringLiteral("client.log"), QStringLiteral("client.log.prev")}));
  EXPECT_TRUE(readAll(logPath()).startsWith(QStringLiteral("=== session "))) << "a fresh file";
}

TEST_F(NetworkLogFileTest, LogUpToTheLimitIsAppendedTo) {
  // Exactly at the limit does not rotate: the file is kept and grows past the limit once the
  // session header is appended.
  writeFileOfSize(logPath(), NetworkLog::kRotateAboveBytes, 'n');
  NetworkLog log;
  ASSERT_TRUE(log.initFileLogging(dir.path()));
  log.flush();
  EXPECT_FALSE(QFile::exists(prevPath()));
  EXPECT_GT(QFileInfo(logPath()).size(), NetworkLog::kRotateAboveBytes);
}

TEST_F(NetworkLogFileTest, OpeningTwiceKeepsOneSession) {
  NetworkLog log;
  ASSERT_TRUE(log.initFileLogging(dir.path()));
  // A second init on the same log succeeds without writing a second header.
  ASSERT_TRUE(log.initFileLogging(dir.path()));
  log.flush();
  EXPECT_EQ(readAll(logPath()).count(QStringLiteral("=== session")), 1);
}

TEST_F(NetworkLogFileTest, ErrorIsOnDiskWithoutWaitingForTheTimedFlush) {
  NetworkLog log;
  ASSERT_TRUE(log.initFileLogging(dir.path()));
  // No flush is called before reading.
  log.error(QStringLiteral("agent"), QStringLiteral("service NOT INSTALLED"));
  EXPECT_TRUE(readAll(logPath()).contains(QStringLiteral("ERROR [agent] service NOT INSTALLED")));
}

TEST_F(NetworkLogFileTest, UnusableFolderLeavesOnlyTheMemoryLog) {
  // A plain file stands where a folder is expected, so the logs folder under it cannot be made.
  // filePath stays empty, yet the entry is still kept in memory.
  const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
  writeFileOfSize(blocker, 1, 'x');
  NetworkLog log;
  EXPECT_FALSE(log.initFileLogging(blocker + QStringLiteral("/logs")));
  EXPECT_TRUE(log.filePath().isEmpty());
  log.error(QStringLiteral("boot"), QStringLiteral("still recorded"));
  EXPECT_EQ(log.entries().size(), 1);
}

TEST(NetworkLogFolderTest, FollowsLocalAppDataThenXdgStateThenHome) {
  struct Case {
    std::optional<std::string> localAppData, xdgState, home;
    const char* expected;
  };
  // LOCALAPPDATA gives <it>/QOR/logs. Without it, XDG_STATE_HOME gives <it>/qor/logs, and then
  // HOME gives <it>/.local/state/qor/logs. An empty LOCALAPPDATA counts as absent, as the third
  // row shows. With none of them set the folder is empty.
  const Case cases[] = {
      {"/la", "/st", "/h", "/la/QOR/logs"},
      {std::nullopt, "/st", "/h", "/st/qor/logs"},
      {"", std::nullopt, "/h", "/h/.local/state/qor/logs"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Each row sets up its own three guards, with nullopt for a variable the row leaves out.
    test_support::ScopedEnv a("LOCALAPPDATA", c.localAppData);
    test_support::ScopedEnv b("XDG_STATE_HOME", c.xdgState);
    test_support::ScopedEnv h("HOME", c.home);
    EXPECT_EQ(NetworkLog::defaultFolder(), QString::fromUtf8(c.expected));
  }
}

}  // namespace
}  // namespace qor::client
