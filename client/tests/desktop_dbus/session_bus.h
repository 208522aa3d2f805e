// A private session bus for one test binary: a dbus-daemon started with the stock
// session configuration, its address exported as DBUS_SESSION_BUS_ADDRESS before
// anything in the process opens the session bus, and stopped with the fixture.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>

class SessionBus {
 public:
  SessionBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    while (daemon_.state() == QProcess::Running && !daemon_.canReadLine()) daemon_.waitForReadyRead(5000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  }
  ~SessionBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) daemon_.kill();
    daemon_.waitForFinished(3000);
  }
  // Empty when the daemon could not be started.
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};
