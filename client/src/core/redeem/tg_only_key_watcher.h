// A device signed in through Telegram without a key: every 5 seconds look at the
// account's keys and bind the session to the first usable one the account gains (a key
// bought in the bot meanwhile). Runs only while the binding is unbound and the session
// has a Telegram user; stops after a successful bind.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/api/auth_v2_api.h"
#include "core/api/me_api.h"
#include "core/session/session_snapshot.h"
#include "core/storage/session_store.h"

namespace qor::redeem {

struct TgOnlyKeyWatcherDeps {
  std::shared_ptr<api::MeApi> me;
  std::shared_ptr<api::AuthV2Api> v2;
  std::shared_ptr<storage::SessionStore> store;
  session::SessionSnapshotNotifier* snapshot = nullptr;
  access::AccessBindingNotifier* binding = nullptr;
  std::shared_ptr<access::ActivatedKeysStore> activatedKeys;
  std::function<async::Task<bool>()> activate;  // the post-switch activator
  std::function<void()> invalidateProfile;
  std::function<void()> invalidateLinkedKeys;
  std::chrono::milliseconds period{5000};
};

class TgOnlyKeyWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TgOnlyKeyWatcher(TgOnlyKeyWatcherDeps deps);

  bool isRunning() const { return timer_.isActive(); }

 Q_SIGNALS:
  // A key was bound; for tests and logs.
  void bound(const QString& accessKeyId);

 private:
  void evaluate();
  void onTick();
  async::Task<void> tick();
  async::Task<bool> bindFirstUsableKey();

  TgOnlyKeyWatcherDeps deps_;
  QTimer timer_;
  bool busy_ = false;
};

}  // namespace qor::redeem
