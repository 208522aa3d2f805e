// Checks the session restored at start-up against the service once the app is on
// screen: the key it is bound to sets the access binding; a session the service no
// longer accepts is signed out; a service that cannot be reached leaves the session and
// shows the key's last known state from the local key store.
#pragma once

#include <QtCore/QDateTime>

#include <functional>
#include <memory>
#include <optional>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/api/me_api.h"
#include "core/session/session_controller.h"

namespace qor::session {

enum class SessionValidationOutcome { ok, noSession, unauthorized, gone, transient };
QString sessionValidationOutcomeName(SessionValidationOutcome outcome);

// What the app tells the user after validation: "Сессия истекла. Введите ключ заново."
// for `unauthorized`, "Ключ больше не действует. Введите новый." for `gone`, else nothing.
std::optional<QString> validationNotice(SessionValidationOutcome outcome);

class SessionValidator {
 public:
  SessionValidator(std::optional<storage::PersistedSession> restored, std::shared_ptr<api::MeApi> me,
                   std::shared_ptr<access::ActivatedKeysStore> keys, access::AccessBindingNotifier& binding,
                   SessionController& controller,
                   std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); });

  // A failure that is not the service's (a broken answer, a storage failure while
  // signing out) comes back as an error.
  async::Task<Result<SessionValidationOutcome>> validate();

 private:
  void rememberKey(const api::MeAccessKey& key);
  void applyLastKnownBinding();

  std::optional<storage::PersistedSession> restored_;
  std::shared_ptr<api::MeApi> me_;
  std::shared_ptr<access::ActivatedKeysStore> keys_;
  access::AccessBindingNotifier& binding_;
  SessionController& controller_;
  std::function<QDateTime()> now_;
};

}  // namespace qor::session
