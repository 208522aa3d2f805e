// qor-screens OUT_DIR [PREFIX]: starts the app as qor_client does (same settings, same
// folders), waits until its window is shown, then draws every route at 1100×720 and
// 420×820 into OUT_DIR/PREFIX-<route>-<wide|compact>.png. Meant for the offscreen
// platform; the window never needs a screen.
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>

#include <cstdio>

#include "app/client_app.h"
#include "app/static_qml_modules.h"
#include "ui/fonts.h"

namespace {

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) spin(20);
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: qor-screens OUT_DIR [PREFIX]\n");
    return 1;
  }
  const QString outDir = args[1];
  const QString prefix = args.size() > 2 ? args[2] : QStringLiteral("screen");
  QDir().mkpath(outDir);

  qor::ui::installLook();
  qor::app::ClientApp client;
  client.start();
  if (!waitUntil([&] { return client.boot().trace().revealed() && client.boot().afterFirstFrameDone(); }, 30000)) {
    std::fprintf(stderr, "qor-screens: the window was not shown within 30 s\n");
    return 2;
  }
  // Announcements (an available update) arrive over the network shortly after start.
  spin(1500);
  client.snackBars().clear();

  struct Size {
    const char* name;
    int width, height;
  };
  const Size sizes[] = {{"wide", 1100, 720}, {"compact", 420, 820}};
  const QStringList routes{QStringLiteral("/"), QStringLiteral("/profile"), QStringLiteral("/settings"),
                           QStringLiteral("/settings/split-tunnel")};
  QQuickWindow* window = client.host().window();
  int written = 0;
  for (const Size& size : sizes) {
    window->resize(size.width, size.height);
    for (const QString& route : routes) {
      if (route == QStringLiteral("/settings/split-tunnel")) {
        client.router().go(QStringLiteral("/settings"));
        client.router().push(route);
      } else {
        client.router().go(route);
      }
      // A route the redirect refused (the profile without a session) is not drawn.
      if (client.router().location() != route) continue;
      // The pointer rests on an empty spot, so no control is drawn hovered.
      QMouseEvent away(QEvent::MouseMove, QPointF(window->width() - 2, window->height() / 2.0),
                       QPointF(window->width() - 2, window->height() / 2.0), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QGuiApplication::sendEvent(window, &away);
      spin(300);
      const QString name = client.router().routeName();
      const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(outDir, prefix, name, QString::fromLatin1(size.name));
      if (!window->grabWindow().save(file)) {
        std::fprintf(stderr, "qor-screens: could not write %s\n", qPrintable(file));
        return 2;
      }
      std::printf("%s\n", qPrintable(file));
      ++written;
    }
  }
  return written > 0 ? 0 : 2;
}
