// The keys linked to this device and to the account, for the profile screen and the key
// catalog. Loads on creation, on every change of the access binding, and on each session
// change that brings another session token or account token. Only the newest refresh
// may set the result: an older one that answers late is dropped.
#pragma once

#include <QtCore/QObject>

#include <memory>
#include <variant>

#include "core/access/access_binding_notifier.h"
#include "core/api/auth_v2_api.h"
#include "core/api/me_api.h"
#include "core/session/session_snapshot.h"

namespace qor::account {

struct LinkedKeysLoading {};
struct LinkedKeysLoaded {
  QList<api::MeKey> keys;
};
struct LinkedKeysError {
  api::MeApiError error;
};
using LinkedKeysState = std::variant<LinkedKeysLoading, LinkedKeysLoaded, LinkedKeysError>;

class LinkedKeysController : public QObject {
  Q_OBJECT
 public:
  LinkedKeysController(std::shared_ptr<api::MeApi> me, std::shared_ptr<api::AuthV2Api> v2,
                       session::SessionSnapshotNotifier& session, access::AccessBindingNotifier& binding);

  const LinkedKeysState& state() const { return state_; }
  async::Task<void> refresh();

 Q_SIGNALS:
  void stateChanged();

 private:
  void onSessionChanged();
  void setState(LinkedKeysState state);

  std::shared_ptr<api::MeApi> me_;
  std::shared_ptr<api::AuthV2Api> v2_;
  session::SessionSnapshotNotifier& session_;
  LinkedKeysState state_ = LinkedKeysLoading{};
  std::optional<QString> sessionToken_;
  std::optional<QString> accountToken_;
  quint64 sequence_ = 0;
};

}  // namespace qor::account
