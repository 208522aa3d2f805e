// The client's in-process log of what it does on the network and with the agent: agent
// calls, API requests, VPN steps. The newest entries stay in memory for the diagnostics
// report; everything is appended to a per-user `client.log`.
//
// All of it runs on the event loop of the main thread; nothing here throws.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <memory>
#include <optional>

namespace qor::client {

enum class NetworkLogLevel { info, warn, error };

struct NetworkLogEntry {
  QDateTime time;  // local time when created
  NetworkLogLevel level = NetworkLogLevel::info;
  QString channel;
  QString message;

  static NetworkLogEntry now(NetworkLogLevel level, const QString& channel,
                             const QString& message);

  // "HH:mm:ss.zzz LEVEL [channel] message", the short form shown in diagnostics.
  QString formatted() const;
};

// "INFO ", "WARN " or "ERROR": five characters, so columns line up.
QString paddedLevelName(NetworkLogLevel level);
// The local time as written in client.log: "yyyy-MM-ddTHH:mm:ss.zzz".
QString fileTimestamp(const QDateTime& localTime);

class NetworkLog {
 public:
  static constexpr int kMaxEntries = 200;
  static constexpr qint64 kRotateAboveBytes = 2 * 1024 * 1024;
  static constexpr int kFlushIntervalMs = 2000;

  NetworkLog() = default;
  ~NetworkLog();
  NetworkLog(const NetworkLog&) = delete;
  NetworkLog& operator=(const NetworkLog&) = delete;

  // The one log of the app.
  static NetworkLog& instance();

  void info(const QString& channel, const QString& message);
  void warn(const QString& channel, const QString& message);
  void error(const QString& channel, const QString& message);
  void _add(const NetworkLogEntry& entry);

  // The recent entries, oldest first (a copy).
  QList<NetworkLogEntry> entries() const { return _entries; }

  // Opens client.log in the per-user log folder (see defaultFolder); once per process.
  // Any failure leaves file logging off; the in-memory log works regardless.
  bool initFileLogging();
  bool initFileLogging(const QString& folder);
  // As initFileLogging, but the file is opened (and its session line written) when the
  // first entry arrives, so a run that logs nothing leaves no file and no session line.
  void initFileLoggingOnFirstEntry();

  // The open log file's path, empty when file logging is off.
  QString filePath() const;
  void flush();

  // %LOCALAPPDATA%\QOR\logs (else %APPDATA%\QOR\logs) on Windows. On Linux
  // $LOCALAPPDATA/QOR/logs when that is set, else $XDG_STATE_HOME/qor/logs, by default
  // ~/.local/state/qor/logs. Empty when no folder can be named.
  static QString defaultFolder();

 private:
  void writeLine(const NetworkLogEntry& entry);

  QList<NetworkLogEntry> _entries;
  std::unique_ptr<QFile> _file;
  bool _openOnFirstEntry = false;
  // Parented to the application so it never outlives the event loop it ticks on.
  QPointer<QTimer> _flushTimer;
};

}  // namespace qor::client
