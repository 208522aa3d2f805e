// An X display of our own for one test binary: Xvfb picks a free display number and
// reports it, DISPLAY is set to it, and the server is stopped with this object.
#pragma once

#include "background_server.h"

class XvfbDisplay {
 public:
  XvfbDisplay() {
    if (!server_.firstLine().isEmpty()) {
      display_ = QStringLiteral(":") + server_.firstLine();
      qputenv("DISPLAY", display_.toUtf8());
    }
  }
  // Empty when Xvfb did not start.
  const QString& display() const { return display_; }

 private:
  BackgroundServer server_{QStringLiteral("Xvfb"),
                           {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1024x768x24")}};
  QString display_;
};
