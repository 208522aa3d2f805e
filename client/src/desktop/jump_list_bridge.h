// Commands from outside the running app: the taskbar jump list's "Отключить VPN" task on
// Windows and the desktop entry's action on Linux both start `qor_client --command
// disconnect`, which hands the command to the running instance; the app passes it to
// `deliver`. The only command is "disconnect"; anything else is logged and dropped.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include "core/async/task.h"
#include "core/netlog/network_log.h"
#include "core/vpn/vpn_control.h"

namespace qor::desktop {

inline const QString kDesktopCommandChannel = QStringLiteral("qor/desktop_command");

class JumpListBridge : public QObject {
  Q_OBJECT
 public:
  explicit JumpListBridge(vpn::VpnControl& vpn, client::NetworkLog* log = &client::NetworkLog::instance(),
                          QObject* parent = nullptr);

  // Starts handling the calls on the command channel; once.
  void init();
  // One call on the command channel; ignored before init.
  void deliver(const QString& method);
  // The handling of one call, to its end (tests await it).
  async::Task<void> handle(QString method);

 private:
  vpn::VpnControl& vpn_;
  client::NetworkLog* log_;
  bool started_ = false;
};

}  // namespace qor::desktop
