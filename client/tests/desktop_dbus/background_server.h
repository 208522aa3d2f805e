// A server a test binary starts for itself (a bus daemon, an X server) that reports
// where it listens on its first line of output; stopped with this object.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

class BackgroundServer {
 public:
  BackgroundServer(const QString& program, const QStringList& arguments) {
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.start();
    if (!process_.waitForStarted(5000)) return;
    while (process_.state() == QProcess::Running && !process_.canReadLine()) process_.waitForReadyRead(10000);
    firstLine_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~BackgroundServer() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(3000);
  }
  BackgroundServer(const BackgroundServer&) = delete;
  BackgroundServer& operator=(const BackgroundServer&) = delete;

  // Empty when the server did not start or said nothing.
  const QString& firstLine() const { return firstLine_; }

 private:
  QProcess process_;
  QString firstLine_;
};
