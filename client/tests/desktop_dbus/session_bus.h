// A private session bus for one test binary: a dbus-daemon started with the stock
// session configuration, its address exported as DBUS_SESSION_BUS_ADDRESS before
// anything in the process opens the session bus, and stopped with the fixture.
#pragma once

#include "background_server.h"

class SessionBus {
 public:
  SessionBus() {
    if (!address().isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address().toUtf8());
  }
  // Empty when the daemon could not be started.
  const QString& address() const { return daemon_.firstLine(); }

 private:
  BackgroundServer daemon_{QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}};
};
