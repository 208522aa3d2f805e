/*
 * Validates the session restored at start-up by asking the service for the access key it is bound
 * to. With no restored session it returns noSession at once, without a request. A key answer sets
 * the access binding, records an active key in the background and tries the device-plane upgrade.
 * Unauthorized and gone answers sign the session out, and an Error that is not the service's comes
 * back as an error with context. Every other service failure is transient, and only the
 * unreachable kinds fall back to the key store's last known binding.
 */
#include "core/session/session_validator.h"

#include "core/access/key_catalog.h"

namespace qor::session {
namespace {

// Runs on its own: the binding is already set, and a record that fails to land only
// costs the offline fallback a little freshness.
async::Task<void> recordKey(std::shared_ptr<access::ActivatedKeysStore> keys, access::LocalActivatedKey key) {
  (void)co_await keys->upsert(std::move(key));
}

}  // namespace

// Each enumerator maps to its own name; a value outside the enum falls through to an empty string.
QString sessionValidationOutcomeName(SessionValidationOutcome outcome) {
  switch (outcome) {
    case SessionValidationOutcome::ok: return QStringLiteral("ok");
    case SessionValidationOutcome::noSession: return QStringLiteral("noSession");
    case SessionValidationOutcome::unauthorized: return QStringLiteral("unauthorized");
    case SessionValidationOutcome::gone: return QStringLiteral("gone");
    case SessionValidationOutcome::transient: return QStringLiteral("transient");
  }
  return {};
}

std::optional<QString> validationNotice(SessionValidationOutcome outcome) {
  if (outcome == SessionValidationOutcome::unauthorized) return QStringLiteral("Сессия истекла. Введите ключ заново.");
  if (outcome == SessionValidationOutcome::gone) return QStringLiteral("Ключ больше не действует. Введите новый.");
  return std::nullopt;
}

SessionValidator::SessionValidator(std::optional<storage::PersistedSession> restored, std::shared_ptr<api::MeApi> me,
                                   std::shared_ptr<access::ActivatedKeysStore> keys,
                                   access::AccessBindingNotifier& binding, SessionController& controller,
                                   std::function<QDateTime()> now)
    : restored_(std::move(restored)),
      me_(std::move(me)),
      keys_(std::move(keys)),
      binding_(binding),
      controller_(controller),
      now_(std::move(now)) {}

async::Task<Result<SessionValidationOutcome>> SessionValidator::validate() {
  if (!restored_) co_return SessionValidationOutcome::noSession;

  // The answer holds one of three things: the key, an Error that is not the service's, or a
  // MeApiError from the service.
  auto answer = co_await me_->getAccessKey();
  if (auto* key = std::get_if<api::MeAccessKey>(&answer)) {
    // The binding is set from any key the service returns, whatever its status; only the record
    // below depends on the status.
    binding_.set(access::accessBindingFromKey(*key));
    if (key->status == QStringLiteral("active")) rememberKey(*key);
    (void)co_await controller_.upgradeToV2();
    co_return SessionValidationOutcome::ok;
  }
  if (auto* other = std::get_if<Error>(&answer)) co_return other->context("validate the session");

  // Neither alternative above matched, so this get cannot throw.
  const api::MeApiError& failure = std::get<api::MeApiError>(answer);
  if (std::holds_alternative<api::MeUnauthorizedError>(failure)) {
    // The server has ended the session already; telling it again would only fail.
    SignOutOptions options;
    options.skipServerLogout = true;
    Status signedOut = co_await controller_.signOut(options);
    if (!signedOut) co_return std::move(signedOut).error().context("validate the session");
    co_return SessionValidationOutcome::unauthorized;
  }
  if (std::holds_alternative<api::MeGoneError>(failure)) {
    Status signedOut = co_await controller_.signOut();
    if (!signedOut) co_return std::move(signedOut).error().context("validate the session");
    co_return SessionValidationOutcome::gone;
  }
  // Other MeApiError kinds still end as transient, but they leave the binding untouched.
  const bool unreachable = std::holds_alternative<api::MeNetworkError>(failure) ||
                           std::holds_alternative<api::MeServerError>(failure) ||
                           std::holds_alternative<api::MeServiceUnavailableError>(failure);
  if (unreachable) applyLastKnownBinding();
  co_return SessionValidationOutcome::transient;
}

void SessionValidator::rememberKey(const api::MeAccessKey& key) {
  // `restored_` is dereferenced without a check because validate calls this only after returning
  // early for a missing session.
  access::LocalActivatedKey record = access::rememberedServerKey(key, now_());
  record.deviceFingerprint = restored_->deviceFingerprint.value_or(QString());
  // Detached with no owner; the shared_ptr is copied into the coroutine, so the store lives until
  // the upsert ends.
  async::spawn(nullptr, recordKey(keys_, std::move(record)));
}

void SessionValidator::applyLastKnownBinding() {
  // When no binding can be derived, the current one stays as it is.
  auto binding = access::lastKnownBinding(keys_->find(restored_->accessKeyId), *restored_, now_());
  if (binding) binding_.set(std::move(*binding));
}

}  // namespace qor::session
