/*
 * Converts server key data and local key records into an AccessBinding, and an AccessBinding into
 * the home screen's state and details. Status texts are matched exactly, and the enum-to-name
 * switches fall back to the first value's name for a value outside the enum.
 */
#include "core/access/access_binding.h"

#include "core/access/local_activated_key.h"

namespace qor::access {

AccessBindingStatus accessBindingStatusFromServer(const QString& status) {
  if (status == QLatin1String("active")) return AccessBindingStatus::active;
  if (status == QLatin1String("expired")) return AccessBindingStatus::expired;
  if (status == QLatin1String("revoked")) return AccessBindingStatus::revoked;
  // Anything else, including an empty or differently cased status, becomes inactive.
  return AccessBindingStatus::inactive;
}

QString accessBindingStatusName(AccessBindingStatus status) {
  switch (status) {
    case AccessBindingStatus::unbound: return QStringLiteral("unbound");
    case AccessBindingStatus::validating: return QStringLiteral("validating");
    case AccessBindingStatus::inactive: return QStringLiteral("inactive");
    case AccessBindingStatus::expired: return QStringLiteral("expired");
    case AccessBindingStatus::revoked: return QStringLiteral("revoked");
    case AccessBindingStatus::active: return QStringLiteral("active");
  }
  return QStringLiteral("unbound");
}

AccessBinding accessBindingFromKey(const api::MeAccessKey& key) {
  AccessBinding binding;
  binding.status = accessBindingStatusFromServer(key.status);
  binding.plan = key.plan;
  binding.validUntil = key.validUntil;
  binding.code = key.code;
  binding.buyerTelegramId = key.purchasedByTelegramId;
  return binding;
}

std::optional<QString> sessionAccessCode(const storage::PersistedSession& session) {
  if (session.accessCode.isEmpty() || session.accessCode == QLatin1String("TG_LOGIN")) return std::nullopt;
  return session.accessCode;
}

std::optional<AccessBinding> lastKnownBinding(const std::optional<LocalActivatedKey>& record,
                                              const storage::PersistedSession& session, const QDateTime& now) {
  // A record without a valid-until date yields nothing, even one marked revoked.
  if (!record || !record->validUntil) return std::nullopt;
  AccessBinding binding;
  // Revoked wins over the date, so a revoked key stays revoked after its date passes. Otherwise a
  // date at or before now gives expired even when the record still says active: validUntil 10:00
  // with now 10:00 gives expired.
  if (record->status == QLatin1String("revoked")) {
    binding.status = AccessBindingStatus::revoked;
  } else if (record->status == QLatin1String("expired") || *record->validUntil <= now) {
    binding.status = AccessBindingStatus::expired;
  } else {
    binding.status = AccessBindingStatus::active;
  }
  // An empty stored code counts as none and falls back to the session's own code.
  binding.code = record->code && !record->code->isEmpty() ? record->code : sessionAccessCode(session);
  binding.plan = record->plan;
  binding.validUntil = record->validUntil;
  return binding;
}

HomeAccessState homeAccessStateFor(AccessBindingStatus status) {
  switch (status) {
    // Revoked shows as having no key, while validating already shows as active.
    case AccessBindingStatus::unbound:
    case AccessBindingStatus::revoked: return HomeAccessState::noKey;
    case AccessBindingStatus::inactive: return HomeAccessState::inactive;
    case AccessBindingStatus::expired: return HomeAccessState::expired;
    case AccessBindingStatus::validating:
    case AccessBindingStatus::active: return HomeAccessState::active;
  }
  return HomeAccessState::noKey;
}

QString homeAccessStateName(HomeAccessState state) {
  switch (state) {
    case HomeAccessState::noKey: return QStringLiteral("noKey");
    case HomeAccessState::inactive: return QStringLiteral("inactive");
    case HomeAccessState::expired: return QStringLiteral("expired");
    case HomeAccessState::active: return QStringLiteral("active");
  }
  return QStringLiteral("noKey");
}

// The plan and the date are copied only for the states that display them, so two bindings that
// differ only in hidden details give equal models.
HomeViewModel HomeViewModel::from(const AccessBinding& binding) {
  HomeViewModel model;
  model.state = homeAccessStateFor(binding.status);
  if (model.state == HomeAccessState::expired) {
    model.validUntil = binding.validUntil;
    model.plan = binding.plan;
  } else if (model.state == HomeAccessState::inactive) {
    model.plan = binding.plan;
  }
  return model;
}

}  // namespace qor::access
