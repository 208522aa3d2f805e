#include "app/single_instance.h"

#include <QtNetwork/QLocalSocket>

#include "core/diagnostics/network_log.h"

namespace qor::app {

namespace {
const QString kRaise = QStringLiteral("raise");
const QString kCommandPrefix = QStringLiteral("command ");
}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

bool SingleInstance::claim() {
  if (server_.listen(name_)) return true;
  // A socket nobody answers on was left by an app that died: take its place.
  if (send(name_, kRaise)) return false;
  QLocalServer::removeServer(name_);
  if (server_.listen(name_)) return true;
  client::NetworkLog::instance().error(QStringLiteral("app"),
                                       QStringLiteral("single instance: %1").arg(server_.errorString()));
  // Without the socket the app still runs; a second start will simply start another.
  return true;
}

bool SingleInstance::send(const QString& name, const QString& message, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write((message + QLatin1Char('\n')).toUtf8());
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running app closes the connection once it has read the line.
  socket.waitForDisconnected(timeoutMs);
  return true;
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      const QString line = QString::fromUtf8(socket->readLine(256)).trimmed();
      socket->disconnectFromServer();
      if (line == kRaise) Q_EMIT raiseRequested();
      if (line.startsWith(kCommandPrefix)) Q_EMIT commandReceived(line.mid(kCommandPrefix.size()));
    });
  }
}

}  // namespace qor::app
