/*
 * Keeps the app's single in-memory list of recent network log entries and mirrors each one to a
 * debug logging category and, once a file is open, to client.log. Every entry goes from info, warn
 * or error through _add, which trims the list to kMaxEntries, and then through writeLine, which
 * may open the file late if initFileLoggingOnFirstEntry asked for that. Opening the file first
 * moves an oversized log to ".prev", then writes a session header. When a Qt application exists it
 * also starts a timer that flushes buffered writes every kFlushIntervalMs; error lines are flushed
 * at once.
 */
#include "core/diagnostics/network_log.h"

#include <utility>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include "core/platform/user_folders.h"

namespace qor::client {

namespace {
// The console mirror is for developers; enable with QT_LOGGING_RULES="qor.netlog.debug=true".
Q_LOGGING_CATEGORY(lcNetLog, "qor.netlog", QtInfoMsg)

QString levelName(NetworkLogLevel level) {
  switch (level) {
    case NetworkLogLevel::info: return QStringLiteral("info");
    case NetworkLogLevel::warn: return QStringLiteral("warn");
    case NetworkLogLevel::error: return QStringLiteral("error");
  }
  // Reached only for a value outside the enum, which then prints as an empty level.
  return {};
}

// Moves an oversized log aside so one previous generation is kept.
void rotateIfLarge(const QString& path) {
  const QFileInfo info(path);
  // Rotates only when the size is strictly above kRotateAboveBytes (2 MiB); a missing file or one
  // of exactly 2 MiB is left alone.
  if (!info.exists() || info.size() <= NetworkLog::kRotateAboveBytes) return;
  const QString previous = path + QStringLiteral(".prev");
  // QFile::rename does not overwrite an existing target, so the older ".prev" is removed first or
  // the rename would fail.
  QFile::remove(previous);
  QFile::rename(path, previous);
}
}  // namespace

NetworkLogEntry NetworkLogEntry::now(NetworkLogLevel level, const QString& channel,
                                     const QString& message) {
  // Local time, not UTC, which is what fileTimestamp and formatted print.
  return {QDateTime::currentDateTime(), level, channel, message};
}

QString paddedLevelName(NetworkLogLevel level) {
  // "info" becomes "INFO " and "error" stays "ERROR", which already has five characters.
  return levelName(level).toUpper().leftJustified(5, QLatin1Char(' '));
}

QString fileTimestamp(const QDateTime& localTime) {
  return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString NetworkLogEntry::formatted() const {
  return QStringLiteral("%1 %2 [%3] %4")
      .arg(time.toString(QStringLiteral("HH:mm:ss.zzz")), paddedLevelName(level), channel,
           message);
}

NetworkLog::~NetworkLog() {
  // The timer goes first, so its lambda, which captures this, cannot fire into a log being
  // destroyed; if the application already deleted the timer, the QPointer is null and the delete
  // does nothing.
  delete _flushTimer.data();
  flush();
}

NetworkLog& NetworkLog::instance() {
  static NetworkLog log;
  return log;
}

void NetworkLog::info(const QString& channel, const QString& message) {
  _add(NetworkLogEntry::now(NetworkLogLevel::info, channel, message));
}
void NetworkLog::warn(const QString& channel, const QString& message) {
  _add(NetworkLogEntry::now(NetworkLogLevel::warn, channel, message));
}
void NetworkLog::error(const QString& channel, const QString& message) {
  _add(NetworkLogEntry::now(NetworkLogLevel::error, channel, message));
}

void NetworkLog::_add(const NetworkLogEntry& entry) {
  // With 200 entries held, this removes 200 - 200 + 1 = 1 oldest entry, so after the append the
  // list holds 200 again.
  if (_entries.size() >= kMaxEntries) _entries.remove(0, _entries.size() - kMaxEntries + 1);
  _entries.append(entry);
  qCDebug(lcNetLog).noquote() << QStringLiteral("%1.%2:").arg(entry.channel, levelName(entry.level))
                              << entry.message;
  writeLine(entry);
}

void NetworkLog::writeLine(const NetworkLogEntry& entry) {
  // std::exchange clears the flag before the open, so a failed open is tried once rather than on
  // every later entry.
  if (!_file && std::exchange(_openOnFirstEntry, false)) initFileLogging();
  if (!_file) return;
  const QString line = QStringLiteral("%1 %2 [%3] %4\n")
                           .arg(fileTimestamp(entry.time), paddedLevelName(entry.level),
                                entry.channel, entry.message);
  _file->write(line.toUtf8());  // a failed write is dropped: logging never fails the caller
  // Error lines reach disk at once; other lines wait for the timer, flush() or the destructor.
  if (entry.level == NetworkLogLevel::error) _file->flush();
}

bool NetworkLog::initFileLogging() {
  const QString folder = defaultFolder();
  // With no folder, file logging stays off and only the in-memory list is kept.
  if (folder.isEmpty()) return false;
  return initFileLogging(folder);
}

void NetworkLog::initFileLoggingOnFirstEntry() {
  if (!_file) _openOnFirstEntry = true;
}

bool NetworkLog::initFileLogging(const QString& folder) {
  // A second call keeps the open file and still reports success.
  if (_file) return true;
  if (!QDir().mkpath(folder)) return false;
  const QString path = QDir(folder).filePath(QStringLiteral("client.log"));
  // Rotation runs before the open, so a session never starts by appending to a file already over
  // the limit.
  rotateIfLarge(path);
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QString session = QStringLiteral("=== session %1 ===\n")
                              .arg(fileTimestamp(QDateTime::currentDateTime()));
  // On a failed header write the local unique_ptr closes the file and _file stays null, so file
  // logging stays off.
  if (file->write(session.toUtf8()) < 0) return false;
  _file = std::move(file);
  // Without a QCoreApplication there is no flush timer; buffered lines are written only on error
  // lines, explicit flush() calls or destruction.
  if (auto* app = QCoreApplication::instance()) {
    _flushTimer = new QTimer(app);
    QObject::connect(_flushTimer.data(), &QTimer::timeout, _flushTimer.data(), [this] { flush(); });
    _flushTimer->start(kFlushIntervalMs);
  }
  return true;
}

QString NetworkLog::filePath() const { return _file ? _file->fileName() : QString(); }

void NetworkLog::flush() {
  if (_file) _file->flush();
}

QString NetworkLog::defaultFolder() {
  const auto folder = platform::clientLogFolder();
  return folder ? QFileInfo(*folder).filePath() : QString();
}

}  // namespace qor::client
