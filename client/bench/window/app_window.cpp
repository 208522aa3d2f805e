// The app as qor_client starts it (fonts, style, the core, the shell, the start-up
// sequence), without the single-instance socket, reporting its first shown frame.
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include "app/client_app.h"
#include "bench_control.h"
#include "app/static_qml_modules.h"
#include "ui/fonts.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  qor::ui::installLook();
  qor::app::ClientApp client;
  client.start();
  // The window exists once the start has prepared it; the app reveals it on this frame.
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, poll, [&client, poll] {
    if (QQuickWindow* window = client.host().window()) {
      poll->stop();
      reportFirstFrame(window);
    }
  });
  poll->start(0);
  hideOnRequest([&client]() -> QWindow* { return client.host().window(); });
  return app.exec();
}
