// The access binding: what the client knows about the key the current session is bound
// to, and the home screen's access state derived from it.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

#include "core/api/me_models.h"
#include "core/storage/persisted_session.h"

namespace qor::access {

struct LocalActivatedKey;

// `validating`: a restored session whose key has not been checked with the server yet.
enum class AccessBindingStatus { unbound, validating, inactive, expired, revoked, active };

// "active", "expired", "revoked" map to their own status; any other text is `inactive`.
AccessBindingStatus accessBindingStatusFromServer(const QString& status);
// The status's name as the code spells it ("unbound", "validating", …), for logs and JSON.
QString accessBindingStatusName(AccessBindingStatus status);

struct AccessBinding {
  AccessBindingStatus status = AccessBindingStatus::unbound;
  std::optional<QString> plan;
  std::optional<QDateTime> validUntil;
  std::optional<QString> code;
  std::optional<QString> buyerTelegramId;  // who bought the key, when the server says

  static AccessBinding unbound() { return {}; }
  static AccessBinding validating() { return {AccessBindingStatus::validating, {}, {}, {}, {}}; }

  friend bool operator==(const AccessBinding&, const AccessBinding&) = default;
};

// The binding for the session's current key as GET /me/access-key describes it.
AccessBinding accessBindingFromKey(const api::MeAccessKey& key);

// The binding remembered for the session's key when the server cannot be asked: taken
// from the key's local record, provided the record knows until when the key is valid.
// Nothing (the binding stays as it is) without such a record.
std::optional<AccessBinding> lastKnownBinding(const std::optional<LocalActivatedKey>& record,
                                              const storage::PersistedSession& session,
                                              const QDateTime& now = QDateTime::currentDateTimeUtc());

// The session's own access code when it is a real code, not an empty text or the marker
// of a Telegram sign-in.
std::optional<QString> sessionAccessCode(const storage::PersistedSession& session);

enum class HomeAccessState { noKey, inactive, expired, active };

HomeAccessState homeAccessStateFor(AccessBindingStatus status);
QString homeAccessStateName(HomeAccessState state);

// The home state with the details the home screen shows beside it: for `expired` until
// when the key was valid and its plan, for `inactive` the plan, nothing otherwise.
struct HomeViewModel {
  HomeAccessState state = HomeAccessState::noKey;
  std::optional<QDateTime> validUntil;
  std::optional<QString> plan;

  static HomeViewModel from(const AccessBinding& binding);

  friend bool operator==(const HomeViewModel&, const HomeViewModel&) = default;
};

}  // namespace qor::access
