// One running app per user. The first start listens on a per-user local socket; a later
// start finds it, hands over what it was asked ("raise", or "command disconnect" from the
// desktop entry's action and the jump list) and exits.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QLocalServer>

#include <optional>

namespace qor::app {

// The socket's name for this user (single_instance_name_<os>.cpp).
QString singleInstanceName();

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QString name = singleInstanceName(), QObject* parent = nullptr);

  // Becomes the running app. False when another one answers on the socket.
  bool claim();
  // Hands a message to the running app: "raise" or "command NAME". False when none answered.
  static bool send(const QString& name, const QString& message, int timeoutMs = 2000);

 Q_SIGNALS:
  void raiseRequested();
  void commandReceived(const QString& command);

 private:
  void onConnection();

  QString name_;
  QLocalServer server_;
};

}  // namespace qor::app
