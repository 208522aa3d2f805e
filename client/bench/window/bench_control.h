// What the window benchmark needs from a program under test: "first-frame" on standard
// output once the window's first frame is swapped, and the window hidden on
// "hide" from standard input.
#pragma once

#include <unistd.h>

#include <QtCore/QSocketNotifier>
#include <QtGui/QWindow>
#include <QtQuick/QQuickWindow>

#include <cstdio>
#include <functional>
#include <memory>

inline void reportFirstFrame(QQuickWindow* window) {
  auto done = std::make_shared<bool>(false);
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [done] {
    if (*done) return;
    *done = true;
    std::printf("first-frame\n");
    std::fflush(stdout);
  }, Qt::QueuedConnection);
}

inline void hideOnRequest(std::function<QWindow*()> window) {
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [window, notifier] {
    char buffer[64];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      notifier->setEnabled(false);
      return;
    }
    if (QWindow* w = window()) w->hide();
  });
}
