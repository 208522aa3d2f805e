// qorctl left running while a test reads its JSON lines as they come and then stops it
// as a person at the terminal would: Ctrl+C, or the termination request a service
// manager sends. Killed when the test ends first.
#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <signal.h>

namespace qor::test {

class RunningQorctl {
 public:
  RunningQorctl(const QProcessEnvironment& env, const QStringList& args) {
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(QORCTL_EXE), args);
  }
  ~RunningQorctl() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  RunningQorctl(const RunningQorctl&) = delete;
  RunningQorctl& operator=(const RunningQorctl&) = delete;

  // The next JSON line on standard output (within `timeoutMs`), or an empty object.
  QJsonObject nextLine(int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine() && !deadline.hasExpired()) {
      if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    }
    if (!process_.canReadLine()) return {};
    return QJsonDocument::fromJson(process_.readLine()).object();
  }
  // Reads lines until one has `key` equal to `value` (any value when `value` is null);
  // empty when the output ended first. The lines passed over are kept in `seen`.
  QJsonObject lineWith(const QString& key, const QJsonValue& value = QJsonValue()) {
    for (;;) {
      QJsonObject line = nextLine();
      if (line.isEmpty()) return line;
      if (line.contains(key) && (value.isNull() || line.value(key) == value)) return line;
      seen.append(line);
    }
  }

  void sendSignal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }

  // The exit code, or -1 when it crashed or did not end within `timeoutMs`.
  int exitCode(int timeoutMs = 15000) {
    if (!process_.waitForFinished(timeoutMs)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  QByteArray standardError() { return process_.readAllStandardError(); }

  QList<QJsonObject> seen;

 private:
  QProcess process_;
};

}  // namespace qor::test
