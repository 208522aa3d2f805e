// qor_client: the QOR window. One per user: a second start raises the first one (or
// hands it `--command NAME`) and exits.
//
//   qor_client [--api-base-url URL] [--command disconnect]
#include <QtWidgets/QApplication>

#include <cstdio>

#include "app/client_app.h"
#include "app/single_instance.h"
#include "app/termination.h"
#include "core/health/sleeper.h"
#include "core/netlog/network_log.h"
#include "core/storage/preferences_store.h"
#include "app/static_qml_modules.h"
#include "ui/fonts.h"

namespace {

// The value of `--command NAME` (or `--command=NAME`), if given.
std::optional<QString> commandArgument(const QStringList& args) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--command") && i + 1 < args.size()) return args[i + 1];
    if (args[i].startsWith(QStringLiteral("--command="))) return args[i].mid(10);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication rather than QGuiApplication: the tray's menu is a widget.
  QApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("qor_client"));
  QGuiApplication::setApplicationDisplayName(qor::app::kWindowTitle);
  QGuiApplication::setDesktopFileName(QStringLiteral("qor_client"));
  // The app decides when it ends: the VPN goes down first.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  const std::optional<QString> command = commandArgument(app.arguments());
  qor::app::SingleInstance instance;
  if (!instance.claim()) {
    const QString message = command ? QStringLiteral("command ") + *command : QStringLiteral("raise");
    qor::app::SingleInstance::send(qor::app::singleInstanceName(), message);
    std::fprintf(stderr, "qor_client: already running; %s\n",
                 command ? "the command went to it" : "its window was brought to the front");
    return 0;
  }
  if (command) {
    // A command is for the running app (the jump list, the desktop entry's action);
    // starting a window only to run it would surprise whoever asked.
    std::fprintf(stderr, "qor_client: no running QOR app to take the command %s\n", qPrintable(*command));
    return 1;
  }

  qor::ui::installLook();

  qor::app::ClientAppOptions options;
  options.wiring.preferences = qor::storage::PreferencesStore::instance();
  options.wiring.sleeper = qor::health::realSleeper();
  qor::app::ClientApp client(std::move(options));
  QObject::connect(&instance, &qor::app::SingleInstance::raiseRequested, &client.host(), [&client] {
    qor::client::NetworkLog::instance().info(QStringLiteral("app"), QStringLiteral("a second start raised the window"));
    client.host().raise();
  });
  QObject::connect(&instance, &qor::app::SingleInstance::commandReceived, &client,
                   &qor::app::ClientApp::handleCommand);
  // The desktop session ending is the app going away.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &client, [&client] { client.quit(); });
  qor::app::onTerminationRequest([&client] { client.quit(); });
  client.start();
  return app.exec();
}
