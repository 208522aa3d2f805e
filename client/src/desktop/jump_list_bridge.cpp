/*
 * Runs the one outside command the app takes, "disconnect", as a task for each delivery and logs
 * whether it succeeded.
 */
#include "desktop/jump_list_bridge.h"

#include <exception>

namespace qor::desktop {
namespace {
const QString kChannel = QStringLiteral("jumplist");
}

JumpListBridge::JumpListBridge(vpn::VpnControl& vpn, client::NetworkLog* log, QObject* parent)
    : QObject(parent), vpn_(vpn), log_(log) {}

void JumpListBridge::init() { started_ = true; }

void JumpListBridge::deliver(const QString& method) {
  // Commands that arrive before init are dropped, not queued.
  if (!started_) return;
  async::spawn(this, handle(method));
}

async::Task<void> JumpListBridge::handle(QString method) {
  log_->info(kChannel, QStringLiteral("cmd %1").arg(method));
  if (method != QLatin1String("disconnect")) {
    log_->warn(kChannel, QStringLiteral("unknown cmd: %1").arg(method));
    co_return;
  }
  QString failure;
  try {
    co_await vpn_.disconnect();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // The controller publishes a failed disconnect as its error state instead of throwing.
  if (const auto* error = std::get_if<vpn::VpnError>(&vpn_.state().value()); failure.isEmpty() && error)
    failure = error->message;
  if (failure.isEmpty())
    log_->info(kChannel, QStringLiteral("disconnect ok"));
  else
    log_->error(kChannel, QStringLiteral("disconnect failed: %1").arg(failure));
}

}  // namespace qor::desktop
