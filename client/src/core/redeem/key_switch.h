// Moving the device session to another key of the account without a new sign-in, as
// the switch-key sheet runs it: for a key picked from the catalog, or for a key just
// redeemed in the sheet. The tunnel is taken down first when it is up (or on its way up,
// or failed); after the catalog path it comes back up when it had been connected.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <variant>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/access/key_catalog.h"
#include "core/api/me_api.h"
#include "core/health/sleeper.h"
#include "core/session/session_snapshot.h"
#include "core/storage/session_store.h"
#include "core/vpn/vpn_control.h"

namespace qor::redeem {

enum class SwitchStage { disconnecting, switching, preparing };
QString switchStageName(SwitchStage stage);

// The sheet closes; `switched` is false when nothing had to happen (the current key).
struct SwitchClosed {
  bool switched = false;
};
// The sheet stays open and shows the text for the key that failed.
struct SwitchFailed {
  QString message;
  QString keyId;
};
using SwitchOutcome = std::variant<SwitchClosed, SwitchFailed>;

// The sheet's text for a failed switch call.
QString switchErrorText(const api::MeApiError& error);
inline constexpr char kSwitchUnexpectedText[] = "Не удалось переключить ключ. Попробуйте ещё раз.";

// Switchable: active, and bound to no device or to this one.
bool isSwitchable(const api::MeKey& key);

struct KeySwitchDeps {
  std::shared_ptr<api::MeApi> me;
  std::shared_ptr<storage::SessionStore> store;
  session::SessionSnapshotNotifier* snapshot = nullptr;
  access::AccessBindingNotifier* binding = nullptr;
  std::shared_ptr<access::ActivatedKeysStore> activatedKeys;
  vpn::VpnControl* vpn = nullptr;
  // The post-switch activator (enrol, wait for readiness).
  std::function<async::Task<bool>()> activate;
  // Not awaited: the catalog reloads by itself.
  std::function<void()> refreshCatalog;
  // Rebuilds the profile state so that it loads afresh.
  std::function<void()> invalidateProfile;
  // The pauses between switch attempts; tests pass one that does not really wait.
  std::shared_ptr<health::Sleeper> sleeper;
};

class KeySwitcher : public QObject {
  Q_OBJECT
 public:
  explicit KeySwitcher(KeySwitchDeps deps);

  async::Task<SwitchOutcome> switchToKey(access::KeyCatalogEntry entry);
  // After a redeem inside the sheet ended enrolled, with the redeemed key's id.
  async::Task<SwitchOutcome> switchToKeyById(QString accessKeyId);

 Q_SIGNALS:
  // The key being switched and the stage the sheet shows.
  void progress(const QString& accessKeyId, qor::redeem::SwitchStage stage);

 private:
  // The failure of a step, or nothing when it went through.
  using StepFailure = std::variant<std::monostate, api::MeApiError, Error>;

  async::Task<api::MeResult<api::SwitchKeyResult>> switchWithRetry(const QString& keyId);
  async::Task<Status> storeSwitch(const api::SwitchKeyResult& result);
  async::Task<QString> storedFingerprint();
  void record(access::LocalActivatedKey key);
  async::Task<std::optional<api::MeAccessKey>> bindCurrentKey();
  static SwitchOutcome failed(const StepFailure& failure, const QString& keyId);

  KeySwitchDeps deps_;
};

}  // namespace qor::redeem
